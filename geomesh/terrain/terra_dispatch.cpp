/*
 * Implements the dispatcher's registration methods and the process-wide current dispatcher. Each
 * add checks the header it is given, appends to a list, and then calls BumpTerrainGeneration, as
 * do createSurface, SetTerraDispatch and DestroyTerraDispatch, so points drop the ground they
 * held. The current pointer is atomic, stored with release and loaded with acquire, so a reader
 * sees a dispatcher filled before it was published.
 */
#include "geomesh/terrain/terra_dispatch.h"

#include <atomic>
#include <cstring>

#include "geomesh/landscape/ground_probe.h"
#include "geomesh/landscape/surface.h"
#include "geomesh/landscape/surface_impl.h"
#include "geomesh/roads/road_file.h"
#include "geomesh/superficial/superficial2.h"

namespace {

std::atomic<lTerraDispatch*> current{nullptr};

// A header that begins as a built road file of a known type: what lRoadFile::Open and the
// builders hand out (Open has checked the whole file).
bool isRoadFile(const roads::lRoadFile& f) {
  // Types between ROADS and AIRWAYS that are neither of the two pass this check, but addRoadFile
  // then puts them in no road list.
  const int32_t type = f.roadType.get();
  return std::memcmp(f.magic, roads::lRoadFile::kMagic, 4) == 0 && f.version.get() == roads::lRoadFile::kVersion &&
         type >= roads::lRoadFile::ROADS && type <= roads::lRoadFile::AIRWAYS;
}

bool isSuperficialFile(const superficial::lSuperficialFile& f) {
  return std::memcmp(f.magic, superficial::lSuperficialFile::kMagic, 4) == 0 &&
         f.version == superficial::lSuperficialFile::kVersion;
}

}  // namespace

landscape::lSurfaceFile* lTerraDispatchImpl::getSurfaceFile() {
  return surface_ != nullptr ? surface_->getSurfaceFile() : nullptr;
}

landscape::lSurface* lTerraDispatchImpl::createSurface() {
  surface_ = new landscape::lSurfaceImpl();
  landscape::BumpTerrainGeneration();
  return surface_;
}

void lTerraDispatchImpl::addSuperficial(superficial::lSuperficialFile* file) {
  if (file == nullptr || !isSuperficialFile(*file)) return;
  superficials_.push_back(file);
  landscape::BumpTerrainGeneration();
}

void lTerraDispatchImpl::add(void* object) {
  objects_.push_back(object);
  landscape::BumpTerrainGeneration();
}

void lTerraDispatchImpl::addRoadFile(roads::lRoadFile* file) {
  if (file == nullptr || !isRoadFile(*file)) return;
  // The table is handed to addSuperficial before the file is filed, and addSuperficial does its
  // own header check: a table that fails it is skipped while the road file is still registered.
  if (superficial::lSuperficialFile* table = file->superficial.get()) addSuperficial(table);
  switch (file->roadType.get()) {
    case roads::lRoadFile::ROADS: roadFiles_.push_back(file); break;
    case roads::lRoadFile::AIRWAYS: airRouteFiles_.push_back(file); break;
    default: break;
  }
  landscape::BumpTerrainGeneration();
}

lTerraDispatch* CreateTerraDispatch() { return new lTerraDispatchImpl(); }

void SetTerraDispatch(lTerraDispatch* dispatch) {
  current.store(dispatch, std::memory_order_release);
  landscape::BumpTerrainGeneration();
}

lTerraDispatch* GetTerraDispatch() { return current.load(std::memory_order_acquire); }

void DestroyTerraDispatch(lTerraDispatch* dispatch) {
  if (dispatch == nullptr) return;
  lTerraDispatch* expected = dispatch;
  // Current is cleared only when it still points at this dispatcher; another current dispatcher
  // stays in place.
  current.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  landscape::BumpTerrainGeneration();
  delete dynamic_cast<lTerraDispatchImpl*>(dispatch);  // another class's dispatcher is its maker's
}

bool AddCheckedRoadFile(lTerraDispatch* dispatch, const void* data, size_t size) {
  if (dispatch == nullptr || data == nullptr || !roads::lRoadFile::Verify(data, size)) return false;
  auto* file = static_cast<roads::lRoadFile*>(const_cast<void*>(data));
  // Verify checks structure only; this header check is what makes an unknown type or version
  // return false instead of being dropped silently by addRoadFile.
  if (!isRoadFile(*file)) return false;
  dispatch->addRoadFile(file);
  return true;
}
