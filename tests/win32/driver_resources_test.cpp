// The installer's resources as Windows reads them from the program file: the dialog template
// control by control, the manifest, and the icon group with its one image.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "installer/resource.h"

extern std::string driver_installer_path();

namespace {

// Every lookup here names this language, and the resource's type and ID along with it.
const WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct Resource {
    const uint8_t* data;
    DWORD size;
};

// Gives a view into the loaded module, not a copy, so the pointer is good only until the fixture's
// TearDown frees that module. A resource that is not found comes back as null with size 0, which
// the tests assert on before reading.
Resource find_resource(HMODULE module, LPCSTR type, WORD id) {
    HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), ENGLISH_US);
    if (!found) return {nullptr, 0};
    return {static_cast<const uint8_t*>(LockResource(LoadResource(module, found))),
            SizeofResource(module, found)};
}

// Reads a dialog template field by field, as the dialog manager does.
struct TemplateReader {
    const uint8_t* at;
    const uint8_t* end;

    // Past the end this yields 0 but still moves the cursor. A truncated resource therefore shows
    // up as mismatched values, the string loop in name() still meets a terminator, and a final
    // comparison of at with end reveals the overrun.
    template <class T> T get() {
        T value = 0;
        if (at + sizeof(T) <= end) memcpy(&value, at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    // A string or an ordinal ("#n"); empty for none.
    std::string name() {
        // The first 16-bit unit decides the form: 0xFFFF means one more unit holds the number, so
        // 0xFFFF 0x0080 gives "#128". A first unit of 0 is an empty string and is the only unit
        // consumed.
        uint16_t first = get<uint16_t>();
        if (first == 0xFFFF) {
            char ordinal[8];
            snprintf(ordinal, sizeof ordinal, "#%u", get<uint16_t>());
            return ordinal;
        }
        std::string text;
        // Each UTF-16 unit is cut to one char, which keeps ASCII intact; the expected texts are
        // all ASCII.
        for (uint16_t c = first; c != 0; c = get<uint16_t>())
            text += static_cast<char>(c);
        return text;
    }
    // Goes by the address, not the offset into the resource, so it agrees with the template's
    // padding only when the data itself starts on a 4-byte boundary. An address ending in 2 skips
    // two bytes; an aligned one skips none.
    void align() {
        while (reinterpret_cast<uintptr_t>(at) % 4)
            at++;
    }
};

struct Control {
    const char* class_name;
    int32_t id;
    const char* text;
    int16_t x, y, cx, cy;
    DWORD style;
};

const DWORD CHILD = WS_CHILD | WS_VISIBLE;
// Listed in template order, which is also the Tab order, because the test reads the template
// straight through. A control added or removed here also changes the count asserted in
// DialogTemplate.
const Control controls[] = {
    {"STATIC", -1, "Install patch to folder:", 8, 8, 120, 12, CHILD | WS_GROUP | SS_LEFT},
    {"EDIT", IDC_FOLDER, "", 8, 21, 180, 12,
     CHILD | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL},
    {"BUTTON", IDC_BROWSE, "&Browse...", 192, 20, 60, 14, CHILD | WS_TABSTOP | BS_PUSHBUTTON},
    {"EDIT", IDC_LOG, "", 8, 38, 244, 146,
     CHILD | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY},
    {"STATIC", IDC_STATUS, "Ready", 8, 188, 244, 12, CHILD | SS_LEFT},
    {"MSCTLS_PROGRESS32", IDC_PROGRESS, "", 8, 202, 244, 12, CHILD},
    {"BUTTON", IDCANCEL, "&Close", 8, 218, 60, 14, CHILD | WS_TABSTOP | BS_PUSHBUTTON},
    {"BUTTON", IDOK, "&Patch", 192, 218, 60, 14, CHILD | WS_TABSTOP | BS_PUSHBUTTON},
};

// The class as a name, whether the template stores it as a string or as the predefined atom.
std::string class_of(const std::string& stored) {
    if (stored == "#128") return "BUTTON";
    if (stored == "#129") return "EDIT";
    if (stored == "#130") return "STATIC";
    // Window class names ignore case, so "msctls_progress32" in the template matches the
    // upper-case name in the table.
    std::string upper = stored;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return upper;
}

class InstallerResources : public testing::Test {
  protected:
    HMODULE module = nullptr;
    void SetUp() override {
        // Mapped as data only: no code of the installer runs and its imports are not loaded.
        module = LoadLibraryExA(driver_installer_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << driver_installer_path();
    }
    void TearDown() override {
        // Google Test calls TearDown even after a failed assertion in SetUp, when module is still
        // null.
        if (module) FreeLibrary(module);
    }
};

// Each get() and name() moves the shared cursor, so the checks must stay in the template's field
// order; dropping one shifts everything after it.
TEST_F(InstallerResources, DialogTemplate) {
    Resource dialog = find_resource(module, RT_DIALOG, IDD_INSTALLER);
    ASSERT_NE(dialog.data, nullptr);
    TemplateReader in = {dialog.data, dialog.data + dialog.size};
    EXPECT_EQ(in.get<uint16_t>(), 1);      // extended form
    EXPECT_EQ(in.get<uint16_t>(), 0xFFFF); // its signature
    EXPECT_EQ(in.get<uint32_t>(), 0u);     // help ID
    EXPECT_EQ(in.get<uint32_t>(), static_cast<DWORD>(WS_EX_NOPARENTNOTIFY));
    EXPECT_EQ(in.get<uint32_t>(), static_cast<DWORD>(WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                                                     DS_CENTER | DS_SETFONT | DS_FIXEDSYS));
    uint16_t count = in.get<uint16_t>();
    ASSERT_EQ(count, 8);
    // Braced initialisers are evaluated left to right, so the array holds x, y, width and height
    // in that order.
    int16_t frame[4] = {in.get<int16_t>(), in.get<int16_t>(), in.get<int16_t>(), in.get<int16_t>()};
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[2], 260);
    EXPECT_EQ(frame[3], 240);
    EXPECT_EQ(in.name(), ""); // no menu
    EXPECT_EQ(in.name(), ""); // no class of its own
    EXPECT_EQ(in.name(), "Quillmoor English Patch Installation");
    // The font fields, from here to the typeface name, are present only because the style includes
    // DS_SETFONT.
    EXPECT_EQ(in.get<uint16_t>(), 8); // points
    EXPECT_EQ(in.get<uint16_t>(), 0); // weight
    EXPECT_EQ(in.get<uint8_t>(), 0);  // not italic
    EXPECT_EQ(in.get<uint8_t>(), DEFAULT_CHARSET);
    EXPECT_EQ(in.name(), "MS Shell Dlg");
    for (const Control& want : controls) {
        SCOPED_TRACE(want.text[0] ? want.text : want.class_name);
        // Each control record starts on a 4-byte boundary, while the strings before it can end on
        // any even address.
        in.align();
        EXPECT_EQ(in.get<uint32_t>(), 0u); // help ID
        EXPECT_EQ(in.get<uint32_t>(), 0u); // extended style
        EXPECT_EQ(in.get<uint32_t>(), want.style);
        EXPECT_EQ(in.get<int16_t>(), want.x);
        EXPECT_EQ(in.get<int16_t>(), want.y);
        EXPECT_EQ(in.get<int16_t>(), want.cx);
        EXPECT_EQ(in.get<int16_t>(), want.cy);
        EXPECT_EQ(in.get<int32_t>(), want.id);
        EXPECT_EQ(class_of(in.name()), want.class_name);
        EXPECT_EQ(in.name(), want.text);
        in.at += in.get<uint16_t>(); // creation data
    }
    // Not an equality, so trailing padding is accepted.
    EXPECT_LE(in.at, in.end);
}

TEST_F(InstallerResources, ManifestAsksForCommonControls6) {
    Resource manifest = find_resource(module, MAKEINTRESOURCEA(24), IDR_MANIFEST);
    ASSERT_NE(manifest.data, nullptr);
    // The size is passed explicitly because resource data need not end in a null character.
    std::string xml(reinterpret_cast<const char*>(manifest.data), manifest.size);
    const char* parts[] = {
        "encoding=\"UTF-8\"",
        "standalone=\"yes\"",
        "manifestVersion=\"1.0\"",
        "<description>Stuff</description>",
        "name=\"Microsoft.Windows.Common-Controls\"",
        "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"",
        "publicKeyToken=\"6595b64144ccf1df\"",
        "language=\"*\"",
    };
    // Plain substring searches: order and nesting are not checked, but spelling and the double
    // quotes must match exactly.
    for (const char* part : parts)
        EXPECT_NE(xml.find(part), std::string::npos) << part;
    // One dependency and nothing about execution level or compatibility.
    EXPECT_EQ(xml.find("<dependency>"), xml.rfind("<dependency>"));
    EXPECT_EQ(xml.find("trustInfo"), std::string::npos);
    EXPECT_EQ(xml.find("compatibility"), std::string::npos);
}

TEST_F(InstallerResources, OneIconOf32By32WithAlpha) {
    Resource group = find_resource(module, RT_GROUP_ICON, IDI_INSTALLER);
    ASSERT_NE(group.data, nullptr);
    // An entry is 14 bytes here, not the 16 of an .ico file, because it ends in a 2-byte resource
    // ID instead of a 4-byte file offset. The exact size also keeps the cursor skips below within
    // the data.
    ASSERT_EQ(group.size, 6u + 14u); // the header and one entry
    TemplateReader in = {group.data, group.data + group.size};
    EXPECT_EQ(in.get<uint16_t>(), 0);
    EXPECT_EQ(in.get<uint16_t>(), 1); // icons
    ASSERT_EQ(in.get<uint16_t>(), 1); // one image
    EXPECT_EQ(in.get<uint8_t>(), 32);
    EXPECT_EQ(in.get<uint8_t>(), 32);
    in.at += 4;                        // colour count, reserved, planes
    EXPECT_EQ(in.get<uint16_t>(), 32); // bits per pixel
    in.at += 4;
    uint16_t image_id = in.get<uint16_t>();

    // The group only describes the image; the pixels are a separate resource, found by the ID just
    // read.
    Resource image = find_resource(module, RT_ICON, image_id);
    ASSERT_NE(image.data, nullptr);
    // The header and colour rows need 40 + 4096 = 4136 bytes, which the alpha loop relies on; the
    // mask rows follow, hence "at least".
    ASSERT_GE(image.size, 40u + 32u * 32u * 4u);
    BITMAPINFOHEADER header;
    memcpy(&header, image.data, sizeof header);
    EXPECT_EQ(header.biWidth, 32);
    EXPECT_EQ(header.biHeight, 64); // colour rows and mask rows
    EXPECT_EQ(header.biBitCount, 32);
    // A drawn picture with soft edges: transparent, opaque and partly transparent pixels.
    int clear = 0, solid = 0, partial = 0;
    for (int i = 0; i < 32 * 32; i++) {
        // Pixels are stored blue, green, red, alpha, so alpha is the fourth byte: offset 43 for
        // the first pixel and 4135 for the last. Row order does not matter, as pixels are only
        // counted.
        uint8_t alpha = image.data[40 + i * 4 + 3];
        alpha == 0 ? clear++ : alpha == 255 ? solid++ : partial++;
    }
    EXPECT_GT(clear, 0);
    EXPECT_GT(solid, 0);
    EXPECT_GT(partial, 0);
}

} // namespace
