/*
 * Keeps the engine's own copy of each upper layer's record. A setter replaces the whole copy, and
 * the getters return its fixed address, so a pointer fetched earlier sees the later record.
 */
#include "engine/Services.h"

namespace {

ENGINE_BOOT_SERVICES mBoot = {};
ENGINE_FRONTEND_SERVICES mFrontEnd = {};

} // namespace

VOID EngineSetBootServices(IN const ENGINE_BOOT_SERVICES *Services OPTIONAL) {
  mBoot = Services != nullptr ? *Services : ENGINE_BOOT_SERVICES{};
}

const ENGINE_BOOT_SERVICES *EngineBootServices(VOID) {
  return &mBoot;
}

VOID EngineSetFrontEndServices(IN const ENGINE_FRONTEND_SERVICES *Services OPTIONAL) {
  mFrontEnd = Services != nullptr ? *Services : ENGINE_FRONTEND_SERVICES{};
}

const ENGINE_FRONTEND_SERVICES *EngineFrontEndServices(VOID) {
  return &mFrontEnd;
}
