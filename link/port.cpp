/*
 * Records why a port open failed, text and kind, per thread; the getters return what
 * setOpenFailure last stored on the calling thread.
 */
#include "link/port.h"

namespace quillet::link {

namespace {
thread_local std::string openFailure;
thread_local OpenFailureKind openFailureKind = OpenFailureKind::Other;
}  // namespace

const std::string& lastOpenFailure() { return openFailure; }
OpenFailureKind lastOpenFailureKind() { return openFailureKind; }
void setOpenFailure(std::string reason, OpenFailureKind kind) {
  openFailure = std::move(reason);
  openFailureKind = kind;
}

}  // namespace quillet::link
