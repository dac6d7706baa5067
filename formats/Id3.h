// ID3 tags, the file information of MP3 files: an ID3v2 tag (versions 2.2 to 2.4) at the start of a file, or
// failing that an ID3v1 tag in its last 128 bytes, read into the twelve fields of an information list; an ID3v2.3
// tag written at the start of a new MP3 file, with a length frame ("TLEN") that is filled in when the file is
// closed.
//
// Texts arrive in the program's UTF-8 from every encoding a tag may carry: ISO 8859-1 (where the Windows program
// put its ANSI code page, so well-formed UTF-8 is kept and GBK converted), UTF-16 with a byte-order mark, UTF-16
// big-endian and UTF-8. A tag is outside data: no frame is read past the tag, no tag past the file, and a damaged
// tag never stops the audio from opening. Main thread, as every format operation.
#pragma once

#include "engine/File.h"
#include "sdk/Sap.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The genre names of ID3v1 by number.
inline constexpr int kId3GenreCount = 148;
const char* Id3GenreName(int number) noexcept;

// Where the audio data begins behind an ID3v2 tag at the start of the file: its header, size and footer; 0 when
// the file does not begin with a tag of version 2.2 to 2.4 or the tag claims more bytes than the file holds.
int64_t Id3v2TagEnd(const SourceFile& source) noexcept;

// Reads the tags into the list: the ID3v2 tag at the start, else the ID3v1 tag at the end. `dataStart` gets where
// the audio begins (behind an ID3v2 tag, else 0). False when no tag was read; the list keeps whatever was set
// before a damaged part stopped the reading. A null list only finds `dataStart`.
bool ReadId3Tags(const SourceFile& source, Sap::InfoList* info, int64_t& dataStart) noexcept;

// The frames of a whole ID3v2 tag held in memory (its 10-byte header first, `size` bytes in all) into the list;
// false when the bytes are no tag of a version read here.
bool ParseId3v2(const uint8_t* tag, size_t size, Sap::InfoList* info);
// The 128 bytes of an ID3v1 tag into the list; false without the "TAG" mark.
bool ParseId3v1(const uint8_t* tag, Sap::InfoList* info);

// Writes an ID3v2.3 tag at the file's current position (the start of a new file) when a field other than the tool
// field holds text: the fields in index order (the description as "COMM" in English), then a "TLEN" frame of zero
// milliseconds whose position goes to `lengthFrame`. The size of the tag, 0 when nothing was written (then
// `lengthFrame` is 0), -1 when the file refused a write.
int64_t WriteId3Tag(File& file, Sap::InfoList* info, int64_t& lengthFrame);

// Writes a "TLEN" frame of `seconds` (whole milliseconds, rounded, as twelve zero-padded digits) at the file's
// current position, the size of the placeholder WriteId3Tag wrote. Nothing, and false, when the digits would not
// fit in twelve or the write fails.
bool WriteId3Length(File& file, double seconds);
