#include "tools/surface_access.h"

#include "geomesh/frame/semantic.h"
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
  landscape::SurfaceFault fault;
  if (!landscape::VerifySurfaceFile(path.c_str(), fault)) {
    error = path + ": " + fault.what + " (offset " + std::to_string(fault.offset) + ")";
    return false;
  }
  surface_ = landscape::CreateLandSurface();
  try {
    surface_->Init(nullptr, path.c_str());
  } catch (const misc::error& e) {
    error = fromCp1251(e.what());
    return false;
  }
  return true;
}

const char* semanticName(unsigned type) {
  const SemanticDef* d = GetSemanticDecl(static_cast<int>(type));
  return d && d->name ? d->name : "Undef";
}

}  // namespace tool
