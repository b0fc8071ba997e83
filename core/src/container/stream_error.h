// What a streaming seal or open reports when it fails: where it failed (reading the input,
// writing the output, or the container itself) and the error, so that a caller can answer each
// with its own text. Plain value type.
#pragma once

#include <cstdint>

#include "container/container_error.h"

namespace korvo {

enum class StreamStage : std::uint8_t {
  kSource,     // reading the input failed; `error` is Io with the system's error
  kSink,       // writing the output failed; `error` is Io with the system's error
  kContainer,  // the container's own failure
};

struct StreamError {
  StreamStage stage;
  ContainerError error;
};

}  // namespace korvo
