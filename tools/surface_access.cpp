#include "tools/surface_access.h"

#include "geomesh/frame/semantic.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/landscape/surface_verify.h"
#include "misc/error.h"
#include "tools/text.h"

namespace tool {

OpenSurface::~OpenSurface() {
  if (surface_) {
    surface_->Exit();
    surface_->Release();
  }
}

bool OpenSurface::open(const std::string& path, std::string& error) {
  auto* surface = new landscape::lSurfaceImpl();
  surface_ = surface;
  try {
    surface->Init(nullptr, path.c_str());
  } catch (const misc::error& e) {
    error = "cannot open " + path + ": " + fromCp1251(e.what());
    return false;
  }
  // The bytes the queries will read, checked whole: a file replaced after a check of its path
  // could not slip past this one.
  landscape::SurfaceFault fault;
  if (!landscape::VerifySurfaceFile(surface->mappedData(), surface->mappedSize(), fault)) {
    error = path + ": " + fault.what + " (offset " + std::to_string(fault.offset) + ")";
    return false;
  }
  return true;
}

const char* semanticName(unsigned type) {
  const SemanticDef* d = GetSemanticDecl(static_cast<int>(type));
  return d && d->name ? d->name : "Undef";
}

}  // namespace tool
