/*
 * Keeps one process-wide trace state: the output stream, a stack of up to 256 entries, and a 64
 * KiB buffer. Each entry's formatted argument text is stacked in that buffer after the previous
 * one, so used marks the end of the innermost recorded text. trace_venter pushes an entry and
 * writes message type 5, and trace_leave writes type 6 and pops back to the given level.
 * trace_vprintf expands a message template: it copies plain text, prints the caller's format for
 * %s and runs %(name) directives looked up in a sorted table. Templates are borrowed pointers
 * indexed by type and replaceable with trace_set_string.
 */
#include "corvane/log/trace.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kEntries = 256;
constexpr int kBufferSize = 65536;
constexpr int kTypes = 9;
constexpr char kNone[] = "<n/a>";

// module, function and arguments point at the caller's strings or into the buffer; arguments holds
// the raw format when its text did not fit.
struct Entry {
  char const* module;
  char const* function;
  char const* arguments;
  int argumentsLength;  // bytes of the argument buffer held, with the terminating zero
};

struct State {
  std::FILE* stream = nullptr;
  bool ownsStream = false;
  int depth = 0;
  int used = 0;
  Entry entries[kEntries] = {};
  char buffer[kBufferSize];
  // Templates by type: 0 prints the caller's text, 1 to 4 are empty, 5 and 6 are the enter and
  // leave lines, and 7 and 8 are the formats trace_leave passes for success and failure.
  char* messages[kTypes] = {
      const_cast<char*>("%s\n"),
      const_cast<char*>(""),
      const_cast<char*>(""),
      const_cast<char*>(""),
      const_cast<char*>(""),
      const_cast<char*>("%(time): [%(level)]: enter %(module)::%(function)(%(arguments))\n"),
      const_cast<char*>("%(time): [%(level)]: leave %(module)::%(function)()\n"),
      const_cast<char*>("ok"),
      const_cast<char*>("error"),
  };
};

State state;

void report(char const* text) {
  // Reports go to stderr when no stream is set, so stack errors are written even without a stream.
  std::FILE* out = state.stream != nullptr ? state.stream : stderr;
  std::fputs(text, out);
  std::fflush(out);
}

void printField(int level, char const* Entry::*field) {
  char const* text = nullptr;
  // level is an entry index; outside the stack, or with no text, "<n/a>" is printed.
  if (level >= 0 && level < kEntries) text = state.entries[level].*field;
  std::fputs(text != nullptr ? text : kNone, state.stream);
}

void printArguments(int level, char const*) { printField(level, &Entry::arguments); }
void printFunction(int level, char const*) { printField(level, &Entry::function); }
void printModule(int level, char const*) { printField(level, &Entry::module); }
// Shown 1-based: the entry at index 0 prints as 1, and a level of -1 prints 0.
void printLevel(int level, char const*) { std::fprintf(state.stream, "%d", level + 1); }
void printDate(int, char const*) {
  std::time_t now = std::time(nullptr);
  std::tm* t = std::localtime(&now);
  if (t != nullptr) std::fprintf(state.stream, "%d/%02d/%02d", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday);
}
void printTime(int, char const*) {
  std::time_t now = std::time(nullptr);
  std::tm* t = std::localtime(&now);
  if (t != nullptr) std::fprintf(state.stream, "%02d:%02d:%02d", t->tm_hour, t->tm_min, t->tm_sec);
}

struct Directive {
  char const* name;
  void (*print)(int level, char const* argument);
};

// Sorted by name: looked up by binary search.
constexpr Directive kDirectives[] = {
    {"arguments", &printArguments}, {"date", &printDate},   {"function", &printFunction},
    {"level", &printLevel},         {"module", &printModule}, {"time", &printTime},
};

Directive const* findDirective(char const* name) {
  // Binary search needs kDirectives kept in strcmp order; an entry out of order could be missed.
  int lo = 0, hi = static_cast<int>(sizeof kDirectives / sizeof kDirectives[0]) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = std::strcmp(name, kDirectives[mid].name);
    if (c == 0) return &kDirectives[mid];
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return nullptr;
}

// Runs the directive text (at most 255 characters): a name, then an optional argument.
void runDirective(int level, char const* text, size_t length) {
  // trace_vprintf passes at most 255 characters, so the copy and its terminating zero fit.
  char copy[256];
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  char* p = copy;
  while (*p == ' ' || *p == '\t') ++p;
  char* name = p;
  while (*p != '\0' && std::isgraph(static_cast<unsigned char>(*p))) ++p;
  char* argument = p;
  if (*p != '\0') {
    *p = '\0';
    argument = p + 1;
    while (*argument == ' ' || *argument == '\t') ++argument;
  }
  // An unknown name prints nothing.
  if (Directive const* d = findDirective(name)) d->print(level, argument);
}

}  // namespace

extern "C" {

int trace_startup(char const* path, int append) {
  // A stream already set is kept; a second startup neither reopens nor changes it.
  if (state.stream != nullptr) return 0;
  state.ownsStream = false;
  if (path != nullptr) {
    state.stream = std::fopen(path, append ? "a" : "w");
    state.ownsStream = state.stream != nullptr;
  }
  // Falls back to stderr when no path is given or the file cannot be opened; ownsStream then stays
  // false, so shutdown does not close stderr.
  if (state.stream == nullptr) state.stream = stderr;
  return 1;
}

void trace_shutdown(void) {
  if (state.ownsStream && state.stream != nullptr) std::fclose(state.stream);
  state.stream = nullptr;
  state.ownsStream = false;
}

void trace_venter(char const* module, char const* function, char const* format, va_list args) {
  if (state.depth >= kEntries) {
    report("tracelib: trace stack overflow\n");
    ++state.depth;  // counted, so that the matching leave balances it
    return;
  }
  // The entry's index is the depth before the push, which is the level trace_leave must later be
  // given.
  int number = state.depth++;
  Entry& e = state.entries[number];
  e.module = module != nullptr ? module : kNone;
  e.function = function != nullptr ? function : kNone;
  // Kept as the fallback when the formatted text does not fit, so such an entry shows its raw
  // format.
  e.arguments = format;
  e.argumentsLength = 0;
  if (format != nullptr) {
    // room is 0 when the buffer is full; vsnprintf still returns the length it would need.
    int room = kBufferSize - state.used;
    va_list copy;
    va_copy(copy, args);  // args are used again for the enter line
    int n = std::vsnprintf(state.buffer + state.used, static_cast<size_t>(room), format, copy);
    va_end(copy);
    // The text and its zero must fit whole; for example, "%d" with 12345 takes 6 bytes. A text
    // that does not fit leaves argumentsLength at 0, so popping that entry gives nothing back.
    if (n >= 0 && n + 1 <= room) {
      e.arguments = state.buffer + state.used;
      e.argumentsLength = n + 1;
      state.used += n + 1;
    }
  }
  if (e.arguments == nullptr) e.arguments = kNone;
  // The caller's args are passed on for the %s in the enter template.
  trace_vprintf(number, 5, format, args);
}

void trace_leave(int level, int ok, ...) {
  va_list args;
  va_start(args, ok);
  // The leave line is written before the pop, so directives still find this entry's module and
  // function.
  trace_vprintf(level, 6, state.messages[ok != 0 ? 7 : 8], args);
  va_end(args);
  if (level < 0) {
    report("tracelib: trace stack underflow\n");
    return;
  }
  // A level past the stack pops nothing and leaves the depth as it is.
  if (level >= kEntries) return;
  // Pops from the top, so used falls back in the order the texts were stacked, and leaving level 0
  // empties the stack. Example: from depth 300, level 255 takes 45 steps and gives back only entry
  // 255's bytes.
  while (state.depth > level) {
    --state.depth;
    // Nesting beyond the stack was only counted: nothing to give back.
    if (state.depth < kEntries) state.used -= state.entries[state.depth].argumentsLength;
  }
}

void trace_vprintf(int level, int type, char const* format, va_list args) {
  std::FILE* out = state.stream;
  if (out == nullptr) return;
  if (type < 0 || type >= kTypes) {
    std::fputs("tracelib: bad message type\n", out);
    std::fflush(out);
    return;
  }
  char const* t = state.messages[type];
  // A null template, set through trace_set_string, prints nothing.
  if (t == nullptr) return;
  while (*t != '\0') {
    if (*t != '%') {
      std::fputc(*t++, out);
      continue;
    }
    char next = t[1];
    if (next == 's') {
      if (format != nullptr) {
        va_list copy;
        // A fresh copy for each %s, so a template with several %s prints the text each time.
        va_copy(copy, args);
        std::vfprintf(out, format, copy);
        va_end(copy);
      }
      t += 2;
    } else if (next == '(') {
      char const* text = t + 2;
      char const* close = std::strchr(text, ')');
      if (close == nullptr) {
        // An unclosed directive is printed as it stands, to the end of the template.
        std::fputs(t, out);  // "%(" and the rest
        break;
      }
      size_t length = static_cast<size_t>(close - text);
      if (length >= 256) {
        // A name too long to copy is written raw from "%(" through the name; the closing ")" is
        // skipped along with it.
        std::fwrite(t, 1, length + 2, out);
      } else {
        // Lengths 0 to 255 fit runDirective's copy.
        runDirective(level, text, length);
      }
      t = close + 1;
    } else if (next == '\0') {
      std::fputc('%', out);
      ++t;
    } else {
      // Any other pair, "%%" included, is printed as both characters.
      std::fputc('%', out);
      std::fputc(next, out);
      t += 2;
    }
  }
  std::fflush(out);
}

void trace_get_string(int type, char** out) {
  // On a bad type or a null out, *out is left as it was.
  if (type < 0 || type >= kTypes || out == nullptr) return;
  *out = state.messages[type];
}

void trace_set_string(int type, char* text) {
  if (type < 0 || type >= kTypes) return;
  // Only the pointer is stored; nullptr is allowed and silences the type.
  state.messages[type] = text;
}

}  // extern "C"

namespace Velmora::Common {
int traceDepth() { return state.depth; }
int traceUsed() { return state.used; }
}  // namespace Velmora::Common
