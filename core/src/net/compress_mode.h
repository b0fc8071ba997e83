// CompressMode: how the upload compresses chunks. Constants only; any thread.
//
//   Auto    chunk 0 decides for the whole file: compressed when its sniffed type is not already
//           compressed, the file is not empty and gzip makes chunk 0 smaller than 0.97 times its
//           length (the command's default)
//   Always  every chunk is gzip-compressed, whatever its type, size or ratio
//   Never   no chunk is compressed (the command's noCompress)
#pragma once

namespace korvo::net {

enum class CompressMode { Auto, Always, Never };

}  // namespace korvo::net
