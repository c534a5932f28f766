// The note a build leaves beside the surface file it wrote ("<file>.source"): what the file was
// built from (the source raster, its projection, the transform used, where it was placed) as
// lines of "key: value" text, which `geomesh info` shows. The note names the size and a
// fingerprint of the file it describes, so a note left over from another build is recognised
// and not shown as this file's. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tool {

struct BuildNote {
  uint64_t bytes = 0;        // of the surface file described
  uint64_t fingerprint = 0;  // surfaceFingerprint of its bytes
  std::vector<std::pair<std::string, std::string>> fields;  // in order
};

// Limits of a note that is read: larger ones are refused.
constexpr size_t kMaxNoteBytes = 64 << 10;
constexpr size_t kMaxNoteFields = 64;

std::string buildNotePath(const std::string& surfacePath);
// A hash of the file's size, its first and its last 64 KiB.
uint64_t surfaceFingerprint(const unsigned char* data, size_t size);

std::string formatBuildNote(const BuildNote& note);
// False when the text is not a note (or passes the limits); out is then unspecified.
bool parseBuildNote(const std::string& text, BuildNote& out);

// Writes the note of a surface file that has just been written (replacing any old note
// atomically); the size and fingerprint are taken from the file.
bool writeBuildNote(const std::string& surfacePath, BuildNote note, std::string& error);

enum class NoteState { None, Stale, Valid };
// The note beside a surface file whose bytes are given: Valid when it describes them, Stale when
// it describes another file (or cannot be read as a note), None when there is no note.
NoteState readBuildNote(const std::string& surfacePath, const unsigned char* data, size_t size, BuildNote& out);

}  // namespace tool
