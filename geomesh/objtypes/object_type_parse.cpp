// The text form of the tables: the shapes file of shadow declarations and the table files.
#include <string>

#include "corvane/config_parser/config_parser.h"
#include "geomesh/objtypes/object_type_load_manager_impl.h"
#include "misc/error.h"
#include "platform/message_box.h"

namespace {

using Item = ConfigParser::iterator;

// The value under key, or end.
Item child(const Item& entry, const char* key) { return entry.find(key); }

// The first two values under the key; false (out untouched) when there are fewer.
template <class T, class Get>
bool firstTwo(const Item& key, T (&out)[2], Get get) {
  // Reads into a local buffer so out is left untouched on failure, and stops after two values. For
  // "fire = {5};", n ends at 1, false is returned, and the default's fire survives.
  T read[2]{};
  int n = 0;
  for (Item v = key.begin(); n < 2 && v != key.end(); ++v) read[n++] = get(v);
  if (n < 2) return false;
  out[0] = read[0];
  out[1] = read[1];
  return true;
}

// Reads the keys of entry into decl; absent keys leave their fields alone.
void readType(const Item& entry, ObjectTypeDecl& decl) {
  const Item end = entry.end();
  Item v;
  // When name is absent it is overwritten with the file, even if defaults set a name. That file
  // may be this entry's own or the one inherited from default, which is already lower-cased. For
  // file "Shapes/Type3.SH", name becomes "Shapes/Type3.SH" and file becomes "shapes/type3.sh".
  if ((v = child(entry, "file")) != end) decl.file = v.getString();
  if ((v = child(entry, "name")) != end)
    decl.name = v.getString();
  else
    decl.name = decl.file;  // as written, before it is lower-cased
  decl.file = toLowerAscii(decl.file);
  if ((v = child(entry, "life")) != end) decl.life = v.getInt();
  if ((v = child(entry, "vis")) != end) decl.vis = v.getFloat();
  // desrt and shadow are lower-cased like the keys parseShapes gives shadows_.
  if ((v = child(entry, "desrt")) != end) decl.desrt = toLowerAscii(v.getString());
  if ((v = child(entry, "shadow")) != end) decl.shadow = toLowerAscii(v.getString());
  if ((v = child(entry, "load")) != end) {
    bool load[2];
    if (firstTwo(v, load, [](const Item& i) { return i.getBool(); })) decl.load = {load[0], load[1]};
  }
  if ((v = child(entry, "fire")) != end) {
    int32_t fire[2];
    // getInt's result is narrowed to int32_t.
    if (firstTwo(v, fire, [](const Item& i) { return static_cast<int32_t>(i.getInt()); }))
      decl.fire = {fire[0], fire[1]};
  }
  if ((v = child(entry, "username")) != end) decl.username = v.getString();
  if ((v = child(entry, "index")) != end) decl.index = v.getInt();
  if ((v = child(entry, "classname")) != end) decl.classname = v.getString();
  if ((v = child(entry, "positioning")) != end) decl.positioning = v.getString();
}

}  // namespace

// Clears all four outputs first, so each call starts fresh and earlier results never mix in. The
// shapes file is required and is parsed before any table; every other entry of files_ is parsed as
// a table file, in files_ order.
bool ObjectTypeLoadManagerImpl::parseText() {
  shadows_.clear();
  tables_.clear();
  error_.clear();
  duplicates_.clear();
  try {
    auto shapes = files_.find(shapesFile_);
    if (shapes == files_.end()) throw misc::error("File \"%s\" not found", shapesFile_.c_str());
    parseShapes(shapes->second.path);
    for (const auto& [name, file] : files_)
      if (name != shapesFile_) parseTable(file.path);
  } catch (const misc::error& e) {
    // The first thrown error ends the whole parse with false; whatever was already stored in
    // shadows_ and tables_ stays there.
    error_ += e.text() != nullptr ? e.text() : "";
    error_ += "\n";
    return false;
  } catch (const ConfigParser::Error&) {
    error_ += "parse error\n";
    return false;
  } catch (...) {
    error_ += "unhandled error\n";
    return false;
  }
  // Duplicates are reported only after every file has been read, as one comma-separated list of
  // names. The tables are filled by then, each name holding its last declaration.
  if (!duplicates_.empty()) {
    platform::showMessageBox(duplicates_.c_str(), "EROOR SHAPES");
    return false;
  }
  return true;
}

// Each top-level entry is one shadow, keyed by its lower-cased name, so "S0" and "s0" collide and
// throw. It needs wings0, wings1 and wings2, each with at least two strings: wingsK fills
// wings[2K] and wings[2K+1], so wings1 goes to wings[2] and wings[3].
void ObjectTypeLoadManagerImpl::parseShapes(const std::string& path) {
  ConfigParser parser;
  if (!parser.parse(path)) throw misc::error("Parse error File \"%s\"", path.c_str());
  for (Item entry = parser.begin(); entry != parser.end(); ++entry) {
    const std::string name = toLowerAscii(entry.name());
    if (shadows_.count(name) != 0) throw misc::error("Shadow %s duplicated", name.c_str());
    ShadowDecl shadow;
    for (int k = 0; k < 3; ++k) {
      const std::string key = "wings" + std::to_string(k);
      Item wings = child(entry, key.c_str());
      if (wings == entry.end()) throw misc::error("Can't find '%s' value", key.c_str());
      std::string values[2];
      if (!firstTwo(wings, values, [](const Item& i) { return i.getString(); }))
        throw misc::error("Error read '%s' value", key.c_str());
      shadow.wings[2 * k] = values[0];
      shadow.wings[2 * k + 1] = values[1];
    }
    shadows_[name] = shadow;
  }
}

// A thrown parse failure is swallowed and reported the same way as a false return. Each top-level
// entry names a table; tables_[name] is shared by same-named tables in different files, so their
// types merge.
void ObjectTypeLoadManagerImpl::parseTable(const std::string& path) {
  ConfigParser parser;
  bool parsed = false;
  try {
    parsed = parser.parse(path);
  } catch (...) {
  }
  if (!parsed) throw misc::error("Parse error File \"%s\"", path.c_str());
  for (Item entry = parser.begin(); entry != parser.end(); ++entry) {
    TypeMap& table = tables_[entry.name()];
    ObjectTypeDecl defaults;
    // default is read first, wherever it appears in the entry, and every type starts from a copy
    // of it.
    Item byDefault = child(entry, "default");
    if (byDefault != entry.end()) readType(byDefault, defaults);
    for (Item type = entry.begin(); type != entry.end(); ++type) {
      if (type.name() == "default") continue;
      ObjectTypeDecl decl = defaults;
      readType(type, decl);
      // A type whose name is still empty (no name and no file, here or in default) is dropped
      // without a message.
      if (decl.name.empty()) continue;
      // A repeated name within one table is listed, but the later declaration still replaces the
      // earlier one.
      if (table.count(decl.name) != 0) {
        if (!duplicates_.empty()) duplicates_ += ", ";
        duplicates_ += decl.name;
        error_ += decl.name + " already declared in shapes.txt\n";
      }
      table[decl.name] = decl;
    }
  }
}
