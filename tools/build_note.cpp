/*
 * Writes and reads the text note kept beside a surface file. writeBuildNote maps the finished
 * surface and stamps the note with its size and a surfaceFingerprint. It renders the note with
 * formatBuildNote and replaces the note file in one step. readBuildNote loads at most one byte
 * past the size limit, parses it with parseBuildNote and compares the stamped size and fingerprint
 * with the bytes the caller holds. The text is a fixed first line, exactly one "surface:" line,
 * then "key: value" fields kept in order.
 */
#include "tools/build_note.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "misc/mmf.h"
#include "platform/atomic_file.h"

namespace tool {

namespace {

// parseBuildNote demands exactly this first line, after any trailing carriage return is removed.
constexpr char kFirstLine[] = "geomesh build note 1";
constexpr size_t kEdgeBytes = 64 << 10;
constexpr size_t kMaxKey = 32, kMaxValue = 1024;

// One FNV-1a round per byte: xor the byte in, then multiply by the 64-bit FNV prime, wrapping
// modulo 2^64.
uint64_t fnv(uint64_t h, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

bool keyChar(char c) { return (c >= 'a' && c <= 'z') || c == '-' || c == ' '; }
bool printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}
// Line breaks and other controls in a value become spaces.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return s;
}

}  // namespace

std::string buildNotePath(const std::string& surfacePath) { return surfacePath + ".source"; }

uint64_t surfaceFingerprint(const unsigned char* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  const uint64_t n = size;
  unsigned char bytes[8];
  // The size goes in first as eight little-endian bytes, so files with equal edges but different
  // lengths still hash apart; a null data pointer stops after this.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
  h = fnv(h, bytes, 8);
  if (data == nullptr) return h;
  const size_t head = size < kEdgeBytes ? size : kEdgeBytes;
  h = fnv(h, data, head);
  if (size > head) {
    // Below 128 KiB the tail starts right after the head, so a 100 KiB file hashes its first 64
    // KiB then the remaining 36 KiB, each byte once; larger files leave their middle out.
    const size_t tail = size - head < kEdgeBytes ? size - head : kEdgeBytes;
    h = fnv(h, data + size - tail, tail);
  }
  return h;
}

std::string formatBuildNote(const BuildNote& note) {
  std::string out = kFirstLine;
  char line[96];
  std::snprintf(line, sizeof line, "\nsurface: %" PRIu64 " bytes, fingerprint %016" PRIx64 "\n", note.bytes,
                note.fingerprint);
  out += line;
  for (const auto& [key, value] : note.fields) out += oneLine(key) + ": " + oneLine(value) + "\n";
  return out;
}

bool parseBuildNote(const std::string& text, BuildNote& out) {
  if (text.size() > kMaxNoteBytes) return false;
  out = BuildNote{};
  std::istringstream in(text);
  std::string line;
  bool first = true, surface = false;
  while (std::getline(in, line)) {
    // Strips a carriage return so notes saved with CRLF line ends still parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      if (line != kFirstLine) return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    const size_t colon = line.find(": ");
    // The key runs up to the first ": " and must be 1 to kMaxKey characters, each a lowercase
    // letter, hyphen or space.
    if (colon == std::string::npos || colon == 0 || colon > kMaxKey) return false;
    std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    for (char c : key)
      if (!keyChar(c)) return false;
    if (value.size() > kMaxValue || !printable(value)) return false;
    if (key == "surface") {
      unsigned long long bytes = 0, print = 0;
      char rest = 0;
      // After %16llx the %c finds nothing on a well-formed line, so sscanf returns 2; any trailing
      // character makes it 3 and a second surface line is refused as well.
      if (surface || std::sscanf(value.c_str(), "%llu bytes, fingerprint %16llx%c", &bytes, &print, &rest) != 2)
        return false;
      out.bytes = bytes, out.fingerprint = print;
      surface = true;
      continue;
    }
    // The surface line does not count against kMaxNoteFields.
    if (out.fields.size() >= kMaxNoteFields) return false;
    out.fields.emplace_back(std::move(key), std::move(value));
  }
  // Empty text never got past the first line; a note without its surface line is refused too.
  return !first && surface;
}

bool writeBuildNote(const std::string& surfacePath, BuildNote note, std::string& error) {
  misc::mmf file;
  if (!file.Open(surfacePath.c_str(), true)) {
    error = "cannot read " + surfacePath + " back for its note";
    return false;
  }
  const auto* data = static_cast<const unsigned char*>(file.getData());
  note.bytes = file.getSize();
  note.fingerprint = surfaceFingerprint(data, file.getSize());
  // The mapping is closed before the note is written; only the size and fingerprint are kept from
  // it.
  file.Close();
  const std::string text = formatBuildNote(note);
  const std::string path = buildNotePath(surfacePath);
  if (!platform::replaceFile(path.c_str(), text.data(), text.size())) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

NoteState readBuildNote(const std::string& surfacePath, const unsigned char* data, size_t size, BuildNote& out) {
  std::ifstream in(buildNotePath(surfacePath), std::ios::binary);
  if (!in) return NoteState::None;
  // Reading one byte more than kMaxNoteBytes lets parseBuildNote refuse an oversized note instead
  // of seeing a truncated one that might parse.
  std::string text(kMaxNoteBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (!parseBuildNote(text, out)) return NoteState::Stale;
  if (out.bytes != size || out.fingerprint != surfaceFingerprint(data, size)) return NoteState::Stale;
  return NoteState::Valid;
}

}  // namespace tool
