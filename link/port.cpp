#include "link/port.h"

namespace quillet::link {

namespace {
thread_local std::string openFailure;
}  // namespace

const std::string& lastOpenFailure() { return openFailure; }
void setOpenFailure(std::string reason) { openFailure = std::move(reason); }

}  // namespace quillet::link
