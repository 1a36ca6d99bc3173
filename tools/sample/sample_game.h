// The sample game: the plan of its archive's members and the writer of its two folders,
// original/ (the game as shipped) and translated/ (the game as the installer leaves it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample/sample_content.h"

enum MemberKind : uint32_t {
    MEMBER_SCRIPT,    // a: scenes; b, c: exact sizes or 0
    MEMBER_TABLE,     // a: records
    MEMBER_BITMAP,    // a: width, b: height, c: bits per pixel
    MEMBER_SOUND,     // a: samples, b: kind
    MEMBER_ANIMATION, // a: size
};

struct MemberPlan {
    std::string name;
    MemberKind kind;
    bool changed; // the translation rewrites it
    uint64_t seed;
    uint32_t a, b, c;
};

// The members in archive order, the same on every call.
std::vector<MemberPlan> sample_plan();
// The member's content in both forms (equal when it is not changed).
ContentPair sample_member(const MemberPlan& plan);

// Writes folder/original and folder/translated, replacing what is there. False, with a
// message in error, when a file cannot be written.
bool sample_game_write(const std::string& folder, std::string& error);
