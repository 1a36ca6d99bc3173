// The installer's fixed texts: the about text that opens the log, and the failure banner that
// the patch job prints as its summary when a run had failures. Portable: no window system.
#pragma once

// Title line, empty line, eight credit lines ("Role: names"), empty line; each ends with "\n".
extern const char about_text[];

// A printf format with exactly one conversion: 14 lines of art, then "Oops: %s\n". Every other
// percent sign of the art is stored doubled, so the formatter prints it unchanged.
extern const char failure_banner[];
