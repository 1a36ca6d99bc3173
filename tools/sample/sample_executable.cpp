// Executables: 32-bit Windows PE files with a DOS stub, headers, and four sections: code made
// of common instruction patterns (prologues, pushes of string addresses, calls, branches),
// read-only data (imports, tables, the strings), data (a message table pointing at strings)
// and resources (UI texts in UTF-16, an icon). Most strings are ASCII and stay; the Japanese
// ones are translated the way executables are patched: an English text that fits the old slot
// is written over it, a longer one goes to the free space after the last string and every
// address of it follows. When that space runs out the string section grows by a file block
// and the sections behind it move down in the file (their addresses stay).
#include <algorithm>
#include <string>
#include <vector>

#include "tools/sample/sample_content.h"

namespace {

constexpr uint32_t IMAGE_BASE = 0x400000;
constexpr uint32_t SECTION_ALIGN = 0x1000;
constexpr uint32_t HEADERS_SIZE = 0x400;

uint32_t align(uint32_t value, uint32_t to) { return (value + to - 1) / to * to; }

enum FixupKind { FIX_STRING, FIX_DATA, FIX_CALL, FIX_FUNCTION };

// A 32-bit field whose value depends on where things lie: the address of a string (by index),
// of a data item (by offset), a call's displacement to a function, or a function's address.
struct Fixup {
    uint32_t at;
    FixupKind kind;
    uint32_t target;
};

struct Tweak {
    uint32_t at;
    uint8_t translated;
};

struct Layout {
    uint32_t text_va, rdata_va, data_va, rsrc_va;
    uint32_t rdata_raw;
};

struct Program {
    Bytes code;
    std::vector<Fixup> code_fixups;
    std::vector<Tweak> tweaks;
    std::vector<uint32_t> functions; // code offsets
    Bytes imports;                   // start of the read-only data, the same in both forms
    uint32_t imports_directory;      // offset of the import descriptors in it
    uint32_t imports_directory_size;
    uint32_t iat_size;
    std::vector<uint32_t> tables; // functions listed in the read-only data's pointer table
    std::vector<std::string> strings[2];
    std::vector<uint32_t> string_at[2]; // offsets in the read-only data, per form
    uint32_t strings_end[2];            // end of the last string, per form
    Bytes data;
    std::vector<Fixup> data_fixups;
    std::vector<std::u16string> ui[2];
};

const char* const kernel_imports[] = {
    "GetModuleHandleA",
    "GetProcAddress",
    "LoadLibraryA",
    "ExitProcess",
    "CreateFileA",
    "ReadFile",
    "WriteFile",
    "CloseHandle",
    "SetFilePointer",
    "GetFileSize",
    "GetTickCount",
    "Sleep",
    "HeapAlloc",
    "HeapFree",
    "GetProcessHeap",
    "GetLastError",
    "GetCommandLineA",
    "GetModuleFileNameA",
    "WritePrivateProfileStringA",
    "GetPrivateProfileIntA",
    "lstrlenA",
    "lstrcpyA",
    "MultiByteToWideChar",
};
const char* const user_imports[] = {
    "RegisterClassA",  "CreateWindowExA",  "DefWindowProcA",   "ShowWindow",      "UpdateWindow",
    "GetMessageA",     "TranslateMessage", "DispatchMessageA", "PostQuitMessage", "MessageBoxA",
    "LoadIconA",       "LoadCursorA",      "SetWindowTextA",   "GetDlgItem",      "SendMessageA",
    "DialogBoxParamA", "EndDialog",        "InvalidateRect",
};
const char* const gdi_imports[] = {
    "CreateFontA",  "SelectObject",     "DeleteObject",   "TextOutA",
    "SetTextColor", "SetBkMode",        "BitBlt",         "CreateCompatibleDC",
    "DeleteDC",     "CreateDIBSection", "GetStockObject",
};

struct ImportDll {
    const char* name;
    const char* const* functions;
    uint32_t count;
};

void pad_to(Bytes& out, uint32_t size, uint8_t with = 0) { out.resize(size, with); }

void put_text(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// The import tables: address table, descriptors, lookup table, hint/name entries, DLL names.
// Their addresses are relative to rdata_va, which is the same in both forms.
void build_imports(Program& p, uint32_t rdata_va) {
    const ImportDll dlls[] = {
        {"KERNEL32.dll", kernel_imports, sizeof kernel_imports / sizeof *kernel_imports},
        {"USER32.dll", user_imports, sizeof user_imports / sizeof *user_imports},
        {"GDI32.dll", gdi_imports, sizeof gdi_imports / sizeof *gdi_imports},
    };
    uint32_t thunks = 0;
    for (const ImportDll& dll : dlls)
        thunks += dll.count + 1;
    uint32_t iat = 0;
    uint32_t descriptors = thunks * 4;
    uint32_t lookup = descriptors + 4 * 20;
    uint32_t names = lookup + thunks * 4;

    Bytes hint_names;
    std::vector<uint32_t> name_rva;
    std::vector<uint32_t> dll_rva;
    for (const ImportDll& dll : dlls)
        for (uint32_t i = 0; i < dll.count; i++) {
            name_rva.push_back(rdata_va + names + static_cast<uint32_t>(hint_names.size()));
            put_u16(hint_names, i * 3);
            put_text(hint_names, dll.functions[i]);
            hint_names.push_back(0);
            if (hint_names.size() & 1) hint_names.push_back(0);
        }
    for (const ImportDll& dll : dlls) {
        dll_rva.push_back(rdata_va + names + static_cast<uint32_t>(hint_names.size()));
        put_text(hint_names, dll.name);
        hint_names.push_back(0);
        if (hint_names.size() & 1) hint_names.push_back(0);
    }

    Bytes& out = p.imports;
    for (int table = 0; table < 2; table++) {
        if (table == 1) {
            uint32_t first = 0;
            for (uint32_t d = 0; d < 3; d++) {
                put_u32(out, rdata_va + lookup + first * 4);
                put_u32(out, 0);
                put_u32(out, 0);
                put_u32(out, dll_rva[d]);
                put_u32(out, rdata_va + iat + first * 4);
                first += dlls[d].count + 1;
            }
            pad_to(out, lookup);
        }
        uint32_t k = 0;
        for (const ImportDll& dll : dlls) {
            for (uint32_t i = 0; i < dll.count; i++)
                put_u32(out, name_rva[k++]);
            put_u32(out, 0);
        }
    }
    out.insert(out.end(), hint_names.begin(), hint_names.end());
    pad_to(out, align(static_cast<uint32_t>(out.size()), 16));
    p.imports_directory = descriptors;
    p.imports_directory_size = 4 * 20;
    p.iat_size = thunks * 4;
}

// Code: functions of typical compiler output, each referring to strings, data, imports and
// other functions, until the section is nearly full.
void build_code(Program& p, Rng& rng, uint32_t limit, uint32_t strings, uint32_t data_size,
                uint32_t rdata_va) {
    Bytes& c = p.code;
    uint32_t function_count_guess = limit / 300 + 1;
    auto imm32 = [&](uint32_t value) { put_u32(c, value); };
    auto fixup = [&](FixupKind kind, uint32_t target) {
        p.code_fixups.push_back({static_cast<uint32_t>(c.size()), kind, target});
        imm32(0);
    };
    while (c.size() + 700 < limit) {
        p.functions.push_back(static_cast<uint32_t>(c.size()));
        c.insert(c.end(), {0x55, 0x8B, 0xEC});
        uint32_t frame = 4 * (1 + rng_below(rng, 30));
        c.insert(c.end(), {0x83, 0xEC, static_cast<uint8_t>(frame)});
        bool saves = rng_chance(rng, 60);
        if (saves) c.insert(c.end(), {0x53, 0x56, 0x57});
        for (uint32_t n = 3 + rng_skewed(rng, 40); n > 0; n--) {
            uint32_t what = rng_below(rng, 100);
            uint8_t local = static_cast<uint8_t>(0x100 - 4 * (1 + rng_below(rng, frame / 4)));
            if (what < 14) {
                c.insert(c.end(),
                         {0x8B, static_cast<uint8_t>(0x45 + 8 * rng_below(rng, 3)), local});
            } else if (what < 24) {
                c.insert(c.end(),
                         {0x89, static_cast<uint8_t>(0x45 + 8 * rng_below(rng, 3)), local});
            } else if (what < 27 && strings > 0) {
                c.push_back(0x68);
                fixup(FIX_STRING, rng_below(rng, strings));
            } else if (what < 36) {
                c.insert(c.end(), {0x6A, static_cast<uint8_t>(rng_skewed(rng, 128))});
            } else if (what < 48) {
                c.push_back(0xE8);
                fixup(FIX_CALL, rng_below(rng, function_count_guess));
            } else if (what < 56) {
                c.insert(c.end(), {0xFF, 0x15});
                imm32(IMAGE_BASE + rdata_va + 4 * rng_below(rng, 40));
            } else if (what < 64) {
                c.push_back(rng_chance(rng, 50) ? 0xA1 : 0xA3);
                fixup(FIX_DATA, 4 * rng_below(rng, data_size / 4));
            } else if (what < 72) {
                c.insert(c.end(),
                         {0x85, 0xC0, static_cast<uint8_t>(rng_chance(rng, 50) ? 0x74 : 0x75),
                          static_cast<uint8_t>(4 + rng_below(rng, 60))});
            } else if (what < 78) {
                c.insert(c.end(), {0x83, 0xC4, static_cast<uint8_t>(4 * (1 + rng_below(rng, 4)))});
            } else if (what < 84) {
                c.push_back(static_cast<uint8_t>(0x50 + rng_below(rng, 8)));
            } else if (what < 89) {
                c.insert(c.end(), {0x8D, 0x45, local, 0x50});
            } else if (what < 93) {
                c.push_back(0xB8);
                imm32(rng_skewed(rng, 300));
            } else if (what < 96) {
                c.insert(c.end(), {0x33, 0xC0});
            } else if (what < 98) {
                // The double-byte lead-byte test, which the translation disables in a few places.
                c.insert(c.end(), {0x80, 0xF9, 0x81, 0x72, 0x0A});
                if (rng_chance(rng, 1))
                    p.tweaks.push_back({static_cast<uint32_t>(c.size() - 3), 0xFF});
            } else {
                // A glyph width: a few full-width cells become half-width ones.
                c.insert(c.end(), {0x6A, 0x10});
                if (rng_chance(rng, 1))
                    p.tweaks.push_back({static_cast<uint32_t>(c.size() - 1), 0x08});
            }
        }
        if (saves) c.insert(c.end(), {0x5F, 0x5E, 0x5B});
        c.insert(c.end(), {0x8B, 0xE5, 0x5D, 0xC3});
        while (c.size() % 16)
            c.push_back(0xCC);
    }
    for (Fixup& f : p.code_fixups)
        if (f.kind == FIX_CALL) f.target %= static_cast<uint32_t>(p.functions.size());
}

// A string in both forms: mostly ASCII (log lines, formats, class and file names) that the
// translation leaves alone, and in japanese_percent of the cases a Japanese message.
void message(Rng& rng, uint32_t japanese_percent, std::string& original, std::string& translated) {
    static const char* const files[][2] = {
        {"orvex2.dat", "orvex2e.dat"}, {"save%02d.sav", "save%02d.sav"},
        {"config.ini", "config.ini"},  {"%s\\%s", "%s\\%s"},
        {"font.fnt", "Varnisk.ttf"},   {"MS Gothic", "Varnisk"},
    };
    static const char* const prefixes[] = {"Sound", "Render", "Script", "Save",
                                           "Input", "Config", "Movie",  "Font"};
    static const char* const tails[] = {": %s (%d)\n", " failed: %08X", " %d/%d", "::%s",
                                        "\n",          " [%s]"};
    uint32_t what = rng_below(rng, 100);
    if (what < 3) {
        uint32_t which = rng_below(rng, 6);
        original = files[which][0];
        translated = files[which][1];
        return;
    }
    if (what < 3 + japanese_percent) {
        uint32_t words = 2 + rng_below(rng, 7);
        text_japanese(rng, original, words);
        text_english(rng, translated, words + rng_below(rng, words));
        return;
    }
    original = prefixes[rng_below(rng, 8)];
    std::string words;
    text_english(rng, words, 1 + rng_below(rng, 5));
    words.pop_back();
    for (char& c : words)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    original += ' ' + words + tails[rng_below(rng, 6)];
    translated = original;
}

// Where each string lies in the two forms: the original packs them; the translation keeps a
// string in its slot when it fits and moves it behind the last string otherwise.
void place_strings(Program& p, uint32_t first) {
    uint32_t at = first;
    p.string_at[0].clear();
    p.string_at[1].clear();
    for (const std::string& s : p.strings[0]) {
        p.string_at[0].push_back(at);
        at += align(static_cast<uint32_t>(s.size()) + 1, 4);
    }
    p.strings_end[0] = at;
    for (size_t i = 0; i < p.strings[1].size(); i++) {
        uint32_t slot = align(static_cast<uint32_t>(p.strings[0][i].size()) + 1, 4);
        uint32_t need = align(static_cast<uint32_t>(p.strings[1][i].size()) + 1, 4);
        if (need <= slot) {
            p.string_at[1].push_back(p.string_at[0][i]);
        } else {
            p.string_at[1].push_back(at);
            at += need;
        }
    }
    p.strings_end[1] = at;
}

// UTF-16 code units for the double-byte text: kana and kanji by their rows, ASCII as it is.
std::u16string wide(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); i++) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80 || i + 1 == text.size()) {
            out.push_back(lead);
            continue;
        }
        uint8_t trail = static_cast<uint8_t>(text[++i]);
        if (lead == 0x81)
            out.push_back(static_cast<char16_t>(0x3000 + (trail & 0x3F)));
        else if (lead == 0x82)
            out.push_back(static_cast<char16_t>(0x3041 + trail - 0x9F));
        else if (lead == 0x83)
            out.push_back(static_cast<char16_t>(0x30A1 + trail - 0x40));
        else
            out.push_back(static_cast<char16_t>(0x4E00 + (lead - 0x89) * 192 + trail - 0x40));
    }
    return out;
}

uint32_t ui_size(const std::vector<std::u16string>& ui) {
    uint32_t size = 64;
    for (const std::u16string& s : ui)
        size += 8 + 2 + 2 * static_cast<uint32_t>(s.size());
    return size;
}

Bytes build_resources(const Program& p, int form, uint32_t rsrc_va, uint32_t raw) {
    const std::vector<std::u16string>& ui = p.ui[form];
    Bytes out;
    // A root directory record, then one entry (id, address, size) per text, then the texts.
    put_u32(out, 0);
    put_u32(out, 0x3B9ACA00);
    put_u16(out, 4);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, static_cast<uint32_t>(ui.size()));
    pad_to(out, 64);
    uint32_t text_at = 64 + 8 * static_cast<uint32_t>(ui.size());
    for (uint32_t i = 0; i < ui.size(); i++) {
        put_u32(out, rsrc_va + text_at);
        put_u32(out, 2 + 2 * static_cast<uint32_t>(ui[i].size()));
        text_at += 2 + 2 * static_cast<uint32_t>(ui[i].size());
    }
    for (const std::u16string& s : ui) {
        put_u16(out, static_cast<uint32_t>(s.size()));
        for (char16_t unit : s)
            put_u16(out, unit);
    }
    // The icon: a palette and 32 x 32 pixels of a ringed disc.
    pad_to(out, align(static_cast<uint32_t>(out.size()), 16));
    for (uint32_t i = 0; i < 256; i++)
        put_u32(out, (i * 0x010203u) & 0xFFFFFF);
    for (int32_t y = -16; y < 16; y++)
        for (int32_t x = -16; x < 16; x++)
            out.push_back(static_cast<uint8_t>(x * x + y * y < 256 ? (x * x + y * y) / 8 : 0));
    pad_to(out, raw);
    return out;
}

uint32_t rdata_raw(int form, const ExeShape& shape) {
    uint32_t file_size = form == 0 ? shape.original_size : shape.translated_size;
    return file_size - HEADERS_SIZE - shape.code_size - shape.data_size - shape.resource_size;
}

// Section addresses are the same in both forms: a patched executable keeps its memory layout.
Layout layout(int form, const ExeShape& shape) {
    Layout l;
    l.text_va = SECTION_ALIGN;
    l.rdata_va = l.text_va + align(shape.code_size, SECTION_ALIGN);
    l.rdata_raw = rdata_raw(form, shape);
    l.data_va =
        l.rdata_va + align(std::max(rdata_raw(0, shape), rdata_raw(1, shape)), SECTION_ALIGN);
    l.rsrc_va = l.data_va + align(shape.data_size + 0x2000, SECTION_ALIGN);
    return l;
}

uint32_t resolve(const Program& p, int form, const Layout& l, const Fixup& f, uint32_t field_va) {
    switch (f.kind) {
    case FIX_STRING:
        return IMAGE_BASE + l.rdata_va + p.string_at[form][f.target];
    case FIX_DATA:
        return IMAGE_BASE + l.data_va + f.target;
    case FIX_CALL:
        return l.text_va + p.functions[f.target] - (field_va + 4);
    case FIX_FUNCTION:
        return IMAGE_BASE + l.text_va + p.functions[f.target];
    }
    return 0;
}

void section_header(Bytes& out, const char* name, uint32_t virtual_size, uint32_t va, uint32_t raw,
                    uint32_t file_at, uint32_t flags) {
    size_t start = out.size();
    put_text(out, name);
    pad_to(out, static_cast<uint32_t>(start + 8));
    put_u32(out, virtual_size);
    put_u32(out, va);
    put_u32(out, raw);
    put_u32(out, file_at);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, flags);
}

Bytes emit(const Program& p, int form, const ExeShape& shape) {
    Layout l = layout(form, shape);
    uint32_t file_size = form == 0 ? shape.original_size : shape.translated_size;
    uint32_t rdata_virtual = p.strings_end[form];
    uint32_t rsrc_virtual = ui_size(p.ui[form]);
    uint32_t size_of_image = l.rsrc_va + align(rsrc_virtual, SECTION_ALIGN);

    Bytes out;
    // DOS header and stub.
    out.insert(out.end(), {'M',  'Z', 0x90, 0,    3, 0, 0, 0, 4, 0, 0, 0,   0xFF,
                           0xFF, 0,   0,    0xB8, 0, 0, 0, 0, 0, 0, 0, 0x40});
    pad_to(out, 0x3C);
    put_u32(out, 0x80);
    out.insert(out.end(), {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C,
                           0xCD, 0x21});
    put_text(out, "Needs Win32 to run.\r\r\n$");
    pad_to(out, 0x80);
    // PE signature, file header, optional header.
    out.insert(out.end(), {'P', 'E', 0, 0});
    put_u16(out, 0x14C);
    put_u16(out, 4);
    put_u32(out, shape.timestamp);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u16(out, 0xE0);
    put_u16(out, 0x10F);
    put_u16(out, 0x10B);
    out.insert(out.end(), {6, 0});
    put_u32(out, shape.code_size);
    put_u32(out, file_size - HEADERS_SIZE - shape.code_size);
    put_u32(out, 0);
    put_u32(out, l.text_va + p.functions[0]);
    put_u32(out, l.text_va);
    put_u32(out, l.rdata_va);
    put_u32(out, IMAGE_BASE);
    put_u32(out, SECTION_ALIGN);
    put_u32(out, 0x200);
    for (uint32_t v : {4u, 0u, 0u, 0u, 4u, 0u})
        put_u16(out, v);
    put_u32(out, 0);
    put_u32(out, size_of_image);
    put_u32(out, HEADERS_SIZE);
    put_u32(out, 0);
    put_u16(out, 2);
    put_u16(out, 0);
    for (uint32_t v : {0x100000u, 0x1000u, 0x100000u, 0x1000u, 0u, 16u})
        put_u32(out, v);
    for (uint32_t d = 0; d < 16; d++) {
        uint32_t va = 0, size = 0;
        if (d == 1) {
            va = l.rdata_va + p.imports_directory;
            size = p.imports_directory_size;
        } else if (d == 2) {
            va = l.rsrc_va;
            size = rsrc_virtual;
        } else if (d == 12) {
            va = l.rdata_va;
            size = p.iat_size;
        }
        put_u32(out, va);
        put_u32(out, size);
    }
    uint32_t text_at = HEADERS_SIZE;
    uint32_t rdata_at = text_at + shape.code_size;
    uint32_t data_at = rdata_at + l.rdata_raw;
    uint32_t rsrc_at = data_at + shape.data_size;
    section_header(out, ".text", static_cast<uint32_t>(p.code.size()), l.text_va, shape.code_size,
                   text_at, 0x60000020);
    section_header(out, ".rdata", rdata_virtual, l.rdata_va, l.rdata_raw, rdata_at, 0x40000040);
    section_header(out, ".data", shape.data_size + 0x2000, l.data_va, shape.data_size, data_at,
                   0xC0000040);
    section_header(out, ".rsrc", rsrc_virtual, l.rsrc_va, shape.resource_size, rsrc_at, 0x40000040);
    pad_to(out, HEADERS_SIZE);

    Bytes code = p.code;
    for (const Fixup& f : p.code_fixups)
        set_u32(code, f.at, resolve(p, form, l, f, l.text_va + f.at));
    if (form == 1)
        for (const Tweak& t : p.tweaks)
            code[t.at] = t.translated;
    out.insert(out.end(), code.begin(), code.end());
    pad_to(out, rdata_at);

    out.insert(out.end(), p.imports.begin(), p.imports.end());
    for (uint32_t f : p.tables)
        put_u32(out, IMAGE_BASE + l.text_va + p.functions[f]);
    // The translation writes over the original strings: a shorter text leaves zeros behind it.
    pad_to(out, rdata_at + p.strings_end[0]);
    for (size_t i = 0; i < p.strings[form].size(); i++) {
        uint32_t at = rdata_at + p.string_at[form][i];
        if (form == 1)
            std::fill(out.begin() + rdata_at + p.string_at[0][i],
                      out.begin() + rdata_at + p.string_at[0][i] + p.strings[0][i].size(), 0);
        pad_to(out, std::max(static_cast<uint32_t>(out.size()),
                             at + static_cast<uint32_t>(p.strings[form][i].size()) + 1));
        std::copy(p.strings[form][i].begin(), p.strings[form][i].end(), out.begin() + at);
    }
    pad_to(out, data_at);

    Bytes data = p.data;
    for (const Fixup& f : p.data_fixups)
        set_u32(data, f.at, resolve(p, form, l, f, l.data_va + f.at));
    out.insert(out.end(), data.begin(), data.end());
    pad_to(out, rsrc_at);

    Bytes resources = build_resources(p, form, l.rsrc_va, shape.resource_size);
    out.insert(out.end(), resources.begin(), resources.end());
    return out;
}

} // namespace

ContentPair make_executable(uint64_t seed, const ExeShape& shape) {
    Program p;
    Rng rng = rng_derive(seed, 0);
    const uint32_t rdata_va = SECTION_ALIGN + align(shape.code_size, SECTION_ALIGN);
    build_imports(p, rdata_va);
    for (uint32_t i = 0, n = 16 + rng_below(rng, 48); i < n; i++)
        p.tables.push_back(i * 7);

    // Strings while both forms fit their section, with a little room to spare.
    uint32_t fixed = static_cast<uint32_t>(p.imports.size() + p.tables.size() * 4);
    Rng text = rng_derive(seed, 1);
    for (;;) {
        std::string original, translated;
        message(text, shape.japanese_percent, original, translated);
        p.strings[0].push_back(original);
        p.strings[1].push_back(translated);
        place_strings(p, fixed);
        if (p.strings_end[0] + 64 > rdata_raw(0, shape) ||
            p.strings_end[1] + 64 > rdata_raw(1, shape)) {
            p.strings[0].pop_back();
            p.strings[1].pop_back();
            place_strings(p, fixed);
            break;
        }
    }
    uint32_t strings = static_cast<uint32_t>(p.strings[0].size());

    build_code(p, rng, shape.code_size, strings, shape.data_size, rdata_va);
    for (uint32_t& f : p.tables)
        f %= static_cast<uint32_t>(p.functions.size());

    // Data: a message table (pointers to strings), then counters, flags and zeros.
    uint32_t table_entries = strings < shape.data_size / 16 ? strings : shape.data_size / 16;
    for (uint32_t i = 0; i < table_entries; i++) {
        p.data_fixups.push_back({i * 4, FIX_STRING, i});
        put_u32(p.data, 0);
    }
    while (p.data.size() < shape.data_size) {
        uint32_t what = rng_below(rng, 10);
        if (what < 5)
            put_u32(p.data, 0);
        else if (what < 8)
            put_u32(p.data, rng_skewed(rng, 1000));
        else
            put_u32(p.data, 0x3F800000u + (rng_below(rng, 64) << 16));
    }
    p.data.resize(shape.data_size);

    Rng ui = rng_derive(seed, 2);
    for (uint32_t n = 0; n < shape.ui_texts; n++) {
        std::string original, translated;
        text_japanese(ui, original, 1 + rng_below(ui, 5));
        text_english(ui, translated, 1 + rng_below(ui, 7));
        p.ui[0].push_back(wide(original));
        p.ui[1].push_back(wide(translated));
        if (ui_size(p.ui[0]) + 4096 > shape.resource_size ||
            ui_size(p.ui[1]) + 4096 > shape.resource_size) {
            p.ui[0].pop_back();
            p.ui[1].pop_back();
            break;
        }
    }
    return {emit(p, 0, shape), emit(p, 1, shape)};
}
