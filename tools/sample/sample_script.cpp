// Scene scripts: command lines that the engine reads, and dialogue lines in the game's text.
// The translation keeps every command, replaces the dialogue with English (often wrapped onto
// more lines), and now and then moves a scene, as a translator reordering a conversation would.
#include <string>
#include <vector>

#include "tools/sample/sample_content.h"

namespace {

struct LinePair {
    std::string original;
    std::string translated;
};

using Scene = std::vector<LinePair>;

void command(Scene& scene, const std::string& text) {
    scene.push_back({text + "\r\n", text + "\r\n"});
}

std::string number(uint32_t value, int digits) {
    std::string text = std::to_string(value);
    while (static_cast<int>(text.size()) < digits)
        text.insert(text.begin(), '0');
    return text;
}

// One dialogue line: a speaker in brackets, the words in quotes. The English side wraps at
// about 56 columns into further message lines.
void dialogue(Rng& rng, Scene& scene, uint32_t who, bool translated) {
    std::string original = "\x81\x79" + text_cast_japanese(who) + "\x81\x7A\x81\x75";
    uint32_t words = 3 + rng_below(rng, 9);
    text_japanese(rng, original, words);
    original += "\x81\x76\r\n";
    if (!translated) {
        scene.push_back({original, original});
        return;
    }
    std::string english;
    text_english(rng, english, words + rng_below(rng, words + 1));
    std::string lines = text_cast_english(who) + ": \"";
    size_t column = lines.size();
    size_t start = 0;
    while (start < english.size()) {
        size_t end = english.find(' ', start);
        if (end == std::string::npos) end = english.size();
        if (column + (end - start) > 56 && column > 0) {
            lines += "\r\n@msg+ ";
            column = 6;
        }
        lines.append(english, start, end - start);
        column += end - start;
        if (end < english.size()) {
            lines += ' ';
            column++;
        }
        start = end + 1;
    }
    lines += "\"\r\n";
    scene.push_back({original, lines});
}

Scene make_scene(Rng& rng, uint32_t index, bool translated) {
    Scene scene;
    command(scene, "*scene_" + number(index, 3));
    uint32_t background = rng_below(rng, 60);
    command(scene,
            "#bg bg_" + number(background, 4) + " fade=" + std::to_string(rng_range(rng, 10, 40)));
    if (rng_chance(rng, 50)) command(scene, "#bgm bgm_" + number(rng_below(rng, 12), 2));
    uint32_t cast = 2 + rng_below(rng, 3);
    uint32_t who[4];
    for (uint32_t i = 0; i < cast; i++) {
        who[i] = rng_below(rng, TEXT_CAST_SIZE);
        command(scene, "@chara " + std::to_string(who[i]) + " pos=" + (i % 2 ? "right" : "left") +
                           " face=" + std::to_string(rng_below(rng, 6)));
    }
    for (uint32_t lines = 4 + rng_below(rng, 14); lines > 0; lines--) {
        uint32_t speaker = who[rng_below(rng, cast)];
        command(scene,
                "@face " + std::to_string(speaker) + " " + std::to_string(rng_below(rng, 6)));
        dialogue(rng, scene, speaker, translated);
        command(scene, "@wait " + std::to_string(10 * rng_range(rng, 1, 9)));
        if (rng_chance(rng, 12)) command(scene, "#se se_" + number(rng_below(rng, 60), 4));
    }
    if (rng_chance(rng, 25)) {
        uint32_t choices = 2 + rng_below(rng, 2);
        command(scene, "@choice " + std::to_string(choices));
        for (uint32_t i = 0; i < choices; i++)
            dialogue(rng, scene, who[0], translated);
    }
    command(scene, rng_chance(rng, 70) ? "@goto *scene_" + number(index + 1, 3) : "@return");
    command(scene, "");
    return scene;
}

void append(std::string& out, const Scene& scene, bool translated) {
    for (const LinePair& line : scene)
        out += translated ? line.translated : line.original;
}

// A comment line of exactly length bytes (at least 3), closing a form that must have a size.
void pad_line(std::string& out, size_t length) {
    out += ';';
    out.append(length - 3, '-');
    out += "\r\n";
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

} // namespace

ContentPair make_script(uint64_t seed, uint32_t scenes, bool translated, uint32_t exact_original,
                        uint32_t exact_translated) {
    Rng rng = rng_derive(seed, 0);
    std::string header =
        "; " + number(static_cast<uint32_t>(seed % 100000), 5) + "\r\n#version 3\r\n\r\n";
    std::string original = header;
    std::string english = header;
    std::vector<Scene> made;
    for (uint32_t i = 0; i < scenes; i++)
        made.push_back(make_scene(rng, i, translated));

    if (exact_original != 0) {
        // Whole scenes while both forms still fit, then single lines, then the padding.
        bool full = false;
        for (const Scene& scene : made) {
            for (const LinePair& line : scene) {
                full = full || original.size() + line.original.size() + 3 > exact_original ||
                       english.size() + line.translated.size() + 3 > exact_translated;
                if (full) break;
                original += line.original;
                english += line.translated;
            }
        }
        pad_line(original, exact_original - original.size());
        pad_line(english, exact_translated - english.size());
        return {bytes_of(original), bytes_of(english)};
    }

    // The translation swaps a few neighbouring scenes.
    std::vector<uint32_t> order(scenes);
    for (uint32_t i = 0; i < scenes; i++)
        order[i] = i;
    if (translated)
        for (uint32_t i = 0; i + 1 < scenes; i++)
            if (rng_chance(rng, 15)) std::swap(order[i], order[i + 1]), i++;
    for (uint32_t i = 0; i < scenes; i++) {
        append(original, made[i], false);
        append(english, made[order[i]], translated);
    }
    return {bytes_of(original), bytes_of(english)};
}
