// The encoder's parse taken up anywhere in an input held in memory, for an encoder that shares
// one input out over threads. The token at a position depends only on the input and on that
// position, so a parse begun at any position, with the window's history before it, gives the
// whole encoding's tokens from the first token start the two parses share. A run stops before
// a given position or where it meets another parse, and can mark where its tokens start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "stream/stream.h"

// The bytes of working state a parse needs, set aside by the caller (aligned as alloc_new
// aligns), one for each parse that runs at the same time.
size_t lzss_parse_state_bytes();

// A parse in progress over data[0, size): the next token starts at `at`.
struct LzssParse {
    void* state;
    const uint8_t* data;
    uint32_t size;
    uint32_t at;
    uint32_t cur;   // at's window position
    uint32_t stamp; // and its place in the chains
    uint32_t reach; // how far back the window has been filled
};

// Starts a parse at position from (at most size) with the window as the whole encoding has it
// there. Allocates nothing.
void lzss_parse_begin(LzssParse* parse, void* state, const uint8_t* data, uint32_t size,
                      uint32_t from);

// What one run of a parse does. Bitmaps hold one bit per position, bit (i & 63) of word i / 64
// for position base + i, and are cleared by the caller.
struct LzssRun {
    Stream* out;       // the tokens' bits, most significant first, the last byte padded with zeros
    uint32_t limit;    // no token of the run starts at or past this position
    uint64_t* starts;  // when not null: set where a token starts (from base on)
    uint64_t* matches; // and where that token is a match (18 bits, against 9 for a literal)
    uint32_t base;
    const uint64_t* meet; // when not null: the run stops before a token that starts where this
    uint32_t meet_base;   // marks, bit i standing for position meet_base + i (mod 2^32), for
    uint32_t meet_end;    // positions from meet_base up to meet_end (mod 2^32, exclusive)
    uint64_t bits;        // set by the run: the bits it wrote
};

// Parses from parse->at until a token would start at or past run->limit or where run->meet
// marks, or the input ends; parse->at is then the next token's start. Allocates nothing.
void lzss_parse_run(LzssParse* parse, LzssRun* run);
