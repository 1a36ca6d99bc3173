// The installer's progress display against a recording screen and a clock that the test moves:
// a job whose files come faster than the screen refreshes and one whose files are slower, each
// checked for what the status line and the bar receive, when, and in which order.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "patch/progress_display.h"

namespace {

// What the screen shows and the faults seen in what it received.
struct Screen {
    uint64_t clock;                 // microseconds, moved by the job
    std::string text;               // the status line
    uint32_t range;                 // the bar's range
    uint32_t position;              // the bar's position
    bool owes_empty_bar;            // a text came over a filled bar, and no empty bar since
    uint64_t changed_at;            // when the screen last received anything
    std::vector<std::string> texts; // every text shown, in order
    uint32_t calls;                 // every operation received
    uint32_t unpresented;           // operations received since the last present
    std::string job_text;           // the text the job last gave
    uint32_t job_range;             // the range the job gave since that text; 0 for none
    std::vector<std::string> faults;
};

Screen* screen_of(void* screen) { return static_cast<Screen*>(screen); }

void received(Screen* s) {
    s->calls++;
    s->unpresented++;
    s->changed_at = s->clock;
}

void show_text(void* screen, const char* text) {
    Screen* s = screen_of(screen);
    received(s);
    s->text = text;
    s->texts.push_back(text);
    if (s->position != 0) s->owes_empty_bar = true;
}

void set_range(void* screen, uint32_t total) {
    Screen* s = screen_of(screen);
    received(s);
    if (s->owes_empty_bar) s->faults.push_back("a range over the last text's bar: " + s->text);
    if (s->job_range == 0) s->faults.push_back("a range of a file before " + s->job_text);
    s->range = total;
}

void set_position(void* screen, uint32_t position) {
    Screen* s = screen_of(screen);
    received(s);
    if (s->owes_empty_bar && position != 0)
        s->faults.push_back("a new text's bar not emptied first: " + s->text);
    if (position != 0 && s->text != s->job_text)
        s->faults.push_back("a bar under an older text: " + s->text);
    s->owes_empty_bar = false;
    s->position = position;
}

uint64_t now(void* screen) { return screen_of(screen)->clock; }

// A screen that draws itself whole would draw here: it must have something new, and a whole
// state (no new text over a filled bar).
void present(void* screen) {
    Screen* s = screen_of(screen);
    if (s->unpresented == 0) s->faults.push_back("a present with nothing new: " + s->text);
    if (s->owes_empty_bar) s->faults.push_back("a present of a filled bar under " + s->text);
    s->unpresented = 0;
}

const ProgressScreenOps recording_ops = {.show_text = show_text,
                                         .set_range = set_range,
                                         .set_position = set_position,
                                         .now = now,
                                         .present = present};

// The job's own state, as the screen would show it if every call went through.
struct Job {
    std::string text;
    uint32_t range;
    uint32_t position;
};

struct Case {
    const char* what;
    uint32_t files;
    uint32_t steps;   // bar positions of each file
    uint64_t step_us; // time between two calls of the job
};

// Runs the job of c through a display over screen, checking after each call that the screen
// shows the job's state or received something less than a refresh ago (the screen itself checks
// that a bar is moved only under its own file's text, and emptied under a new one).
void run_job(const Case& c, Screen* screen) {
    ProgressDisplay display;
    progress_display_init(&display, &recording_ops, screen, PROGRESS_REFRESH_US);
    ProgressSink sink = progress_display_sink(&display);
    Job job = {};
    auto check = [&](const char* call) {
        bool same = screen->text == job.text && screen->position == job.position &&
                    (job.range == 0 || screen->range == job.range || screen->position == 0);
        if (!same && screen->clock - screen->changed_at >= PROGRESS_REFRESH_US)
            screen->faults.push_back(std::string("a refresh or more behind after ") + call +
                                     " of " + job.text);
        if (screen->owes_empty_bar) screen->faults.push_back("a filled bar under " + screen->text);
        if (screen->unpresented != 0)
            screen->faults.push_back(std::string("no present after ") + call + " of " + job.text);
    };
    for (uint32_t f = 0; f < c.files; f++) {
        job = {"Extracting file" + std::to_string(f) + "...", 0, 0};
        screen->job_text = job.text;
        screen->job_range = 0;
        sink.status(&sink, job.text.c_str());
        check("status");
        screen->clock += c.step_us;
        job.range = c.steps;
        screen->job_range = c.steps;
        sink.begin(&sink, c.steps);
        check("begin");
        for (uint32_t done = 1; done <= c.steps; done++) {
            screen->clock += c.step_us;
            job.position = done;
            sink.advance(&sink, done);
            check("advance");
        }
        screen->clock += c.step_us;
    }
    job = {"Done", 0, 0};
    screen->job_text = job.text;
    screen->job_range = 0;
    sink.status(&sink, "Done");
    progress_display_flush(&display);
    EXPECT_EQ(screen->text, "Done");
    EXPECT_EQ(screen->position, 0u);
}

TEST(ProgressDisplay, KeepsUpWithTheJobWithinARefresh) {
    const Case cases[] = {
        {"files faster than a refresh", 300, 20, 40},
        {"steps faster than a refresh", 5, 2000, 100},
        {"files slower than a refresh", 20, 4, PROGRESS_REFRESH_US},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen screen = {};
        screen.clock = 1000000;
        run_job(c, &screen);
        for (const std::string& fault : screen.faults)
            ADD_FAILURE() << fault;
        ASSERT_FALSE(screen.texts.empty());
        EXPECT_EQ(screen.texts.front(), "Extracting file0...");
        uint32_t job_calls = c.files * (c.steps + 2) + 1;
        if (c.step_us * (c.steps + 2) >= PROGRESS_REFRESH_US) {
            // Each file stands for a refresh or more: every text is shown, in order.
            ASSERT_EQ(screen.texts.size(), c.files + 1u);
            for (uint32_t f = 0; f < c.files; f++)
                EXPECT_EQ(screen.texts[f], "Extracting file" + std::to_string(f) + "...");
        } else {
            // The screen gets a small part of what the job said.
            EXPECT_LT(screen.texts.size(), c.files / 4);
        }
        if (c.step_us < PROGRESS_REFRESH_US)
            EXPECT_LT(screen.calls, job_calls / 4);
        else
            EXPECT_LE(screen.calls, job_calls + c.files + 1);
    }
}

} // namespace
