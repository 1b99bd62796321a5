#pragma once

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string>

// Decoders of the content codings an answer may come in, written against the libraries themselves so
// that what a server sends is checked independently of the code that made it. Coding "" is the body
// as it is; a body that is not one whole stream of its coding throws std::runtime_error. Users link
// zlib, libbrotlidec and libzstd.
inline std::string ContentDecode(const std::string &Coding, const std::string &Packed)
{
    if (Coding.empty())
        return Packed;
    std::string Out;
    if (Coding == "gzip") {
        z_stream Z{};
        if (inflateInit2(&Z, 15 + 16) != Z_OK)
            throw std::runtime_error("inflateInit2");
        Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Packed.data()));
        Z.avail_in = static_cast<uInt>(Packed.size());
        char Buf[65536];
        int Rc = Z_OK;
        while (Rc == Z_OK) {
            Z.next_out = reinterpret_cast<Bytef *>(Buf);
            Z.avail_out = sizeof Buf;
            Rc = inflate(&Z, Z_NO_FLUSH);
            Out.append(Buf, sizeof Buf - Z.avail_out);
        }
        inflateEnd(&Z);
        if (Rc != Z_STREAM_END)
            throw std::runtime_error("not a whole gzip stream");
        return Out;
    }
    if (Coding == "br") {
        auto *D = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        size_t InLeft = Packed.size();
        const uint8_t *In = reinterpret_cast<const uint8_t *>(Packed.data());
        BrotliDecoderResult Rc = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
        while (Rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            uint8_t Buf[65536];
            size_t OutLeft = sizeof Buf;
            uint8_t *Next = Buf;
            Rc = BrotliDecoderDecompressStream(D, &InLeft, &In, &OutLeft, &Next, nullptr);
            Out.append(reinterpret_cast<char *>(Buf), sizeof Buf - OutLeft);
        }
        BrotliDecoderDestroyInstance(D);
        if (Rc != BROTLI_DECODER_RESULT_SUCCESS)
            throw std::runtime_error("not a whole brotli stream");
        return Out;
    }
    if (Coding == "zstd") {
        // A frame written as a stream does not say its size: decoded as a stream, whole frames only.
        ZSTD_DCtx *D = ZSTD_createDCtx();
        ZSTD_inBuffer In{Packed.data(), Packed.size(), 0};
        size_t Rc = 0;
        bool Any = false;
        for (bool Full = true; In.pos < In.size || Full;) {
            char Buf[65536];
            ZSTD_outBuffer Dst{Buf, sizeof Buf, 0};
            Rc = ZSTD_decompressStream(D, &Dst, &In);
            if (ZSTD_isError(Rc))
                break;
            Out.append(Buf, Dst.pos);
            Any = true;
            Full = Dst.pos == Dst.size;
        }
        ZSTD_freeDCtx(D);
        if (!Any || ZSTD_isError(Rc) || Rc != 0)
            throw std::runtime_error("not a whole zstd frame");
        return Out;
    }
    throw std::runtime_error("unknown coding " + Coding);
}
