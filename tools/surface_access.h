// Opening a surface file for the tool's commands: opened as a host opens it, then the mapped bytes
// verified structurally in full, so a damaged file gives a message instead of answers.
#pragma once

#include <string>

#include "geomesh/landscape/surface.h"

namespace tool {

class OpenSurface {
 public:
  OpenSurface() = default;
  ~OpenSurface();
  OpenSurface(const OpenSurface&) = delete;
  OpenSurface& operator=(const OpenSurface&) = delete;

  bool open(const std::string& path, std::string& error);
  landscape::lSurface* operator->() const { return surface_; }
  landscape::lSurface& get() const { return *surface_; }

 private:
  landscape::lSurface* surface_ = nullptr;
};

// The semantic name of a type code ("Undef" when it has none).
const char* semanticName(unsigned type);

}  // namespace tool
