// The patch text, the module's state in a host's patch: version, selected slot and the four
// genomes as whitespace-separated decimal integers. Its only writer and reader.
//
// Written as four lines: version, slot and slot 0's 144 bytes, then one line per further slot,
// every number followed by one space. Read as 578 integers wherever the line breaks fall; what
// follows them stays unread in the stream, which may hold more of the host's patch.
#pragma once

#include "core/dendrelShape.h"

#include <iosfwd>
#include <string>
#include <vector>

struct Patch {
    int Current = 0;
    unsigned char Genome[dendrel_shape::NumSlots][dendrel_shape::GenomeBytes] = {};
};

// Something the reader accepted or refused, said in one line for a user.
struct PatchNote {
    enum class Kind {
        NotWhole,       // the text ends early or holds a non-number: nothing is read
        TrailingText,   // text after the 578 numbers, ignored
        SecondState,    // a whole second patch after the first, ignored
        SlotOutOfRange, // a slot outside 0..3: the slot already held is kept
        ByteOutOfRange, // genome numbers outside 0..255, taken modulo 256
        OtherVersion,   // a version other than the one written, read and ignored
        NumberCut,      // a number ends where a non-space follows ("200.9" reads 200)
    };
    Kind What;
    std::string Text;
};

void WritePatch(std::ostream& s, const Patch& p, int version = dendrel_shape::PatchVersion);

// Reads 578 integers. When the text is not whole, returns false, leaves p unchanged and the
// stream failed. Otherwise stores the slot (unless it lies outside 0..3, when p.Current is kept)
// and every genome number's low 8 bits. The version is read and ignored.
//
// Given a list, also appends a note for everything tolerated. The reading is the same with or
// without the list: the notes only look ahead, and put a seekable stream back where the reading
// left it (from one that cannot seek, such as a pipe, the look-ahead consumes the rest).
bool ReadPatch(std::istream& s, Patch& p, std::vector<PatchNote>* notes = nullptr);
