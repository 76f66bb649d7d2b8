// The status field decoders are members of DeviceData (frame_codec.hpp): systemState,
// errorCode (the one taking a byte; the no-argument errorCode() is the result-code field),
// controllerError, location and location_minute. This header only gathers what they share.
#pragma once

#include "mobrix/tbit/frame_codec.hpp"
#include "mobrix/tbit/status_parser.hpp"
