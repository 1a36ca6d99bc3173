// Text for the sample game. The Japanese-looking side is built from code points of the usual
// double-byte code page (hiragana, katakana and kanji ranges), grouped into a fixed vocabulary
// so that words and particles recur; the English side draws from a word list of its own.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample/sample_content.h"

namespace {

// Builds sentences in two languages by drawing words with rng_skewed, so entries near the front of
// a list come up most. The Japanese side draws from a vocabulary generated once from a fixed seed,
// the English side from a literal list. Callers pass their own Rng and a string that is appended
// to, not cleared. Japanese characters are written here as two bytes, high byte first, and
// make_table relies on that when it cuts a name's closing mark off as two bytes.
void put_char(std::string& out, uint32_t code) {
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
}

uint32_t hiragana(Rng& rng) { return 0x829F + rng_below(rng, 0x53); }

uint32_t katakana(Rng& rng) {
    uint32_t trail = 0x40 + rng_below(rng, 0x56);
    // 0x7F is not a valid second byte in this code page, so trails from there on move up by one:
    // 0x7E stays, 0x7F becomes 0x80 and the last, 0x95, becomes 0x96.
    if (trail >= 0x7F) trail++;
    return 0x8300 | trail;
}

uint32_t kanji(Rng& rng) {
    // Gives 188 trails, 0x40 to 0xFC without 0x7F, under the leads 0x89 to 0x97. The trail is
    // drawn before the lead; swapping the two draws would change the vocabulary.
    uint32_t trail = 0x40 + rng_below(rng, 0xBC);
    if (trail >= 0x7F) trail++;
    return ((0x89 + rng_below(rng, 0x0F)) << 8) | trail;
}

// Particles and endings follow most words, as they do in the language this imitates.
const uint32_t particles[] = {0x82CD, 0x82AA, 0x82F0, 0x82C9, 0x82C5, 0x82C6,
                              0x82E0, 0x82CC, 0x82D6, 0x82A9, 0x82CB, 0x82E6};
// Drawn evenly, so the repeated first code closes half the sentences.
const uint32_t sentence_ends[] = {0x8142, 0x8142, 0x8142, 0x8149, 0x8148, 0x8163};

struct Vocabulary {
    std::vector<std::string> japanese;
    std::vector<std::string> cast_japanese;
    std::vector<std::string> cast_english;
};

const Vocabulary& vocabulary() {
    static const Vocabulary v = [] {
        Vocabulary made;
        // A generator of its own keeps the vocabulary the same whichever caller comes first and
        // whatever state its Rng is in. Words are drawn before cast names, so changing the word
        // count or the shapes also changes the names.
        Rng rng = rng_derive(0x51A7E5C0DEull, 1);
        for (int i = 0; i < 420; i++) {
            std::string word;
            uint32_t shape = rng_below(rng, 10);
            // Four words in ten are one or two kanji with up to two hiragana, two in ten are
            // katakana, and the rest are short hiragana words.
            if (shape < 4) {
                for (uint32_t k = 1 + rng_below(rng, 2); k > 0; k--)
                    put_char(word, kanji(rng));
                for (uint32_t k = rng_below(rng, 3); k > 0; k--)
                    put_char(word, hiragana(rng));
            } else if (shape < 6) {
                for (uint32_t k = 2 + rng_below(rng, 4); k > 0; k--)
                    put_char(word, katakana(rng));
            } else {
                for (uint32_t k = 1 + rng_below(rng, 3); k > 0; k--)
                    put_char(word, hiragana(rng));
            }
            made.japanese.push_back(word);
        }
        static const char* const english_cast[TEXT_CAST_SIZE] = {
            "Elda",       "Tomas",       "Mirelle", "Oswin",  "Kaya",           "Brann",
            "Sefa",       "Dorian",      "Lio",     "Ysolde", "Captain Harrow", "Old Pell",
            "Nix",        "Warden Cole", "Amaru",   "Fenn",   "Ilsa",           "the Merchant",
            "Grey Abbot", "Rook",        "Tavi",    "Maud",   "Corvin",         "Vell",
        };
        for (uint32_t i = 0; i < TEXT_CAST_SIZE; i++) {
            std::string name;
            for (uint32_t k = 2 + rng_below(rng, 3); k > 0; k--)
                put_char(name, katakana(rng));
            made.cast_japanese.push_back(name);
            made.cast_english.push_back(english_cast[i]);
        }
        return made;
    }();
    return v;
}

// Order and repetition act as weights, so common words stand first and some appear more than once.
// An entry of several words, such as "the old road", counts as one word.
const char* const english_words[] = {
    "the",
    "the",
    "the",
    "a",
    "a",
    "and",
    "and",
    "to",
    "to",
    "of",
    "of",
    "I",
    "you",
    "you",
    "we",
    "it",
    "is",
    "is",
    "was",
    "that",
    "this",
    "in",
    "on",
    "for",
    "not",
    "be",
    "have",
    "with",
    "but",
    "what",
    "my",
    "your",
    "all",
    "there",
    "they",
    "can",
    "will",
    "if",
    "so",
    "just",
    "know",
    "here",
    "now",
    "think",
    "come",
    "go",
    "right",
    "out",
    "up",
    "about",
    "get",
    "back",
    "see",
    "me",
    "him",
    "her",
    "one",
    "no",
    "yes",
    "do",
    "did",
    "don't",
    "it's",
    "I'm",
    "we're",
    "never",
    "always",
    "again",
    "still",
    "only",
    "something",
    "nothing",
    "everyone",
    "someone",
    "way",
    "time",
    "night",
    "day",
    "morning",
    "road",
    "river",
    "tower",
    "gate",
    "village",
    "castle",
    "forest",
    "sea",
    "ship",
    "harbor",
    "bridge",
    "well",
    "library",
    "market",
    "inn",
    "sword",
    "lantern",
    "letter",
    "map",
    "key",
    "book",
    "crown",
    "ring",
    "stone",
    "seal",
    "spell",
    "fire",
    "water",
    "wind",
    "shadow",
    "light",
    "storm",
    "snow",
    "rain",
    "smoke",
    "king",
    "queen",
    "knight",
    "guard",
    "thief",
    "witch",
    "priest",
    "soldier",
    "stranger",
    "friend",
    "brother",
    "sister",
    "father",
    "mother",
    "children",
    "people",
    "monster",
    "wait",
    "look",
    "listen",
    "follow",
    "hurry",
    "remember",
    "forget",
    "believe",
    "promise",
    "find",
    "lose",
    "keep",
    "break",
    "open",
    "close",
    "carry",
    "leave",
    "stay",
    "run",
    "fight",
    "quiet",
    "strange",
    "old",
    "new",
    "dark",
    "bright",
    "cold",
    "warm",
    "safe",
    "lost",
    "ready",
    "afraid",
    "tired",
    "careful",
    "sure",
    "long",
    "little",
    "last",
    "first",
    "other",
    "Quillmoor",
    "Varnisk",
    "the Orvex",
    "the north",
    "the old road",
    "the east tower",
};
constexpr uint32_t english_word_count = sizeof english_words / sizeof english_words[0];

} // namespace

void text_japanese(Rng& rng, std::string& out, uint32_t words) {
    const Vocabulary& v = vocabulary();
    for (uint32_t i = 0; i < words; i++) {
        out += v.japanese[rng_skewed(rng, static_cast<uint32_t>(v.japanese.size()))];
        if (rng_chance(rng, 70)) put_char(out, particles[rng_skewed(rng, 12)]);
        // The last word takes no comma, since the closing mark follows it, and makes no draw for
        // one.
        if (i + 1 < words && rng_chance(rng, 12)) put_char(out, 0x8141);
    }
    put_char(out, sentence_ends[rng_below(rng, 6)]);
}

void text_english(Rng& rng, std::string& out, uint32_t words) {
    bool capital = true;
    for (uint32_t i = 0; i < words; i++) {
        std::string word = english_words[rng_skewed(rng, english_word_count)];
        if (capital && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
        capital = false;
        // Puts one space between entries and none at either end; dialogue looks for these spaces
        // to wrap the line.
        if (i > 0) out += ' ';
        out += word;
        if (i + 1 < words && rng_chance(rng, 10)) out += ',';
    }
    static const char ends[] = {'.', '.', '.', '!', '?', '.'};
    out += ends[rng_below(rng, 6)];
    // Turns "." into "..." or "!" into "!..", so a text can end in several marks; make_table
    // strips them from names in a loop.
    if (rng_chance(rng, 8)) out += "..";
}

// The remainder maps a number past the cast back into it. The reference stays valid because the
// vocabulary is static.
const std::string& text_cast_japanese(uint32_t who) {
    return vocabulary().cast_japanese[who % TEXT_CAST_SIZE];
}

const std::string& text_cast_english(uint32_t who) {
    return vocabulary().cast_english[who % TEXT_CAST_SIZE];
}
