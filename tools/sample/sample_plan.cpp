// The archive's members: scene scripts, record tables, pictures, sounds and the opening
// animation, in the order a game's packer would lay them down (by kind, then by number).
// Eighty of them carry text and are rewritten by the translation.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sample/sample_game.h"

namespace {

std::string numbered(const char* format, uint32_t n) {
    char name[32];
    std::snprintf(name, sizeof name, format, static_cast<unsigned>(n));
    return name;
}

} // namespace

std::vector<MemberPlan> sample_plan() {
    std::vector<MemberPlan> plan;
    Rng rng = rng_derive(0x0A1C4E5A3F11ull, 0);
    auto add = [&](const std::string& name, MemberKind kind, bool changed, uint32_t a, uint32_t b,
                   uint32_t c) {
        plan.push_back({name, kind, changed, rng_next(rng), a, b, c});
    };

    for (uint32_t i = 0; i < 51; i++)
        add(numbered("ev_%04u.scn", i), MEMBER_SCRIPT, true, 20 + rng_below(rng, 85), 0, 0);
    // The smallest rewritten member: a help text that the translation lengthens.
    add("help.scn", MEMBER_SCRIPT, true, 2, 864, 992);
    for (uint32_t i = 0; i < 20; i++)
        add(numbered("macro_%02u.scn", i), MEMBER_SCRIPT, false, 1 + rng_below(rng, 6), 0, 0);

    static const char* const texts[] = {"item.tbl",  "skill.tbl", "enemy.tbl", "place.tbl",
                                        "quest.tbl", "title.tbl", "job.tbl"};
    for (const char* name : texts)
        add(name, MEMBER_TABLE, true, 20 + rng_below(rng, 100), 0, 0);
    static const char* const numbers[] = {"levels.tbl", "drops.tbl", "spawn.tbl"};
    for (const char* name : numbers)
        add(name, MEMBER_TABLE, false, 40 + rng_below(rng, 200), 0, 0);

    static const char* const screens[] = {"sys_menu.bmp", "sys_save.bmp", "sys_load.bmp",
                                          "sys_conf.bmp", "sys_name.bmp", "title_lg.bmp"};
    for (const char* name : screens)
        add(name, MEMBER_BITMAP, true, 320, 240, 8);
    for (uint32_t i = 0; i < 60; i++)
        add(numbered("bg_%04u.bmp", i), MEMBER_BITMAP, false, 320, 240, 8);
    add("op_movie.ani", MEMBER_ANIMATION, true, 15444688, 0, 0);
    for (uint32_t i = 0; i < 20; i++)
        add(numbered("cg_%02u.bmp", i), MEMBER_BITMAP, false, 160, 120, 24);
    for (uint32_t i = 0; i < 24; i++)
        add(numbered("ch_%02u.bmp", i), MEMBER_BITMAP, false, 96, 160, 8);
    for (uint32_t i = 0; i < 14; i++)
        add(numbered("tx_ch%02u.bmp", i + 1), MEMBER_BITMAP, true, 256, 64, 8);
    // An old copy of the menu screen that differs from the real one only in letter case; the
    // translation leaves it alone.
    add("SYS_MENU.BMP", MEMBER_BITMAP, false, 320, 240, 8);

    for (uint32_t i = 0; i < 12; i++)
        add(numbered("bgm_%02u.wav", i), MEMBER_SOUND, false, 22050 * (6 + rng_below(rng, 5)), 1,
            0);
    for (uint32_t i = 0; i < 60; i++)
        add(numbered("se_%04u.wav", i), MEMBER_SOUND, false, 4000 + rng_below(rng, 30000), 0, 0);
    for (uint32_t i = 0; i < 40; i++)
        add(numbered("vo_%05u.wav", i), MEMBER_SOUND, false, 22050 + rng_below(rng, 44100), 2, 0);
    return plan;
}

ContentPair sample_member(const MemberPlan& m) {
    switch (m.kind) {
    case MEMBER_SCRIPT:
        return make_script(m.seed, m.a, m.changed, m.b, m.c);
    case MEMBER_TABLE:
        return make_table(m.seed, m.a, m.changed);
    case MEMBER_BITMAP:
        return make_bitmap(m.seed, m.a, m.b, m.c, m.changed);
    case MEMBER_SOUND: {
        Bytes sound = make_sound(m.seed, m.a, m.b);
        return {sound, sound};
    }
    case MEMBER_ANIMATION:
        return make_animation(m.seed, m.a);
    }
    return {};
}
