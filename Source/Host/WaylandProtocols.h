// WaylandProtocols: the generated client headers of the protocols the host speaks beyond the core
// one (the wlr layer shell, xdg-shell), included so that C++ can take them. The layer shell's XML
// names an argument `namespace`, which the generated C header spells as it is; it is renamed
// here, while nothing but that header is read (everything it includes came in before).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
