// SPDX-License-Identifier: MIT
#include "server/context.h"

namespace server {

ServerContext::ServerContext(Config configuration) : config(std::move(configuration)), group(*this) {}

} // namespace server
