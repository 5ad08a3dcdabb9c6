// MD5, SHA-256, SHA-384/512, HMAC-SHA-256 and HMAC-MD5: form keys, session ids, password digests,
// the shared login cookie's signature and the mail client's challenge logins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class HString;

// MD5 context: state words, bit count (low word first) and the pending block.
struct MD5Ctx {
    uint32_t state[4];
    uint32_t count[2];
    uint8_t buffer[64];
};

void MD5Init(MD5Ctx* ctx);
void MD5Update(MD5Ctx* ctx, const void* bytes, size_t count);
// Writes the digest, then clears the whole context.
void MD5Final(uint8_t digest[16], MD5Ctx* ctx);

// The MD5 of length bytes read as a text: bytes after a NUL inside the length count as zero bytes
// (the stored password digests were made that way).
void MD5Digest(uint8_t digest[16], const char* bytes, size_t length);
// out = 32 lower-case hex digits of MD5Digest; length -1 means up to the NUL.
void MD5Hex(HString& out, const char* text, int32_t length);

// The mail client's self-contained digest object.
class MD5Context {
public:
    // MD5 of a NUL-terminated text as 32 lower-case hex digits, in this object's buffer
    // (valid until the next call).
    const char* HexDigest(const char* text);

private:
    uint8_t m_digest[16] = {};
    char m_hex[33] = {};
    MD5Ctx m_ctx = {};
};

struct Sha256Ctx {
    uint32_t count[2];  // bytes processed, low word first
    uint32_t hash[8];
    uint32_t block[16];
};

void Sha256Init(Sha256Ctx* ctx);
void Sha256Update(Sha256Ctx* ctx, const void* bytes, size_t count);
void Sha256Final(Sha256Ctx* ctx, uint8_t out[32]);

struct Sha512Ctx {
    uint32_t count[4];  // bytes processed, 128 bits, low word first
    uint64_t hash[8];
    uint8_t block[128];
};

void Sha384Init(Sha512Ctx* ctx);
void Sha512Init(Sha512Ctx* ctx);
void Sha512Update(Sha512Ctx* ctx, const void* bytes, size_t count);
// Writes the first n bytes of the result: 48 for SHA-384, 64 for SHA-512.
void Sha512Final(Sha512Ctx* ctx, uint8_t* out, size_t n);

// A SHA-2 context whose digest length (32, 48 or 64 bytes) picks the function.
struct ShaCtx {
    union {
        Sha256Ctx s256;
        Sha512Ctx s512;
    } u;
    uint32_t length;
};

// size 32 or 256, 48 or 384, 64 or 512; 0 on success, 1 for any other size.
int ShaInit(ShaCtx* ctx, int size);
void ShaUpdate(ShaCtx* ctx, const void* bytes, size_t count);
// Writes ctx->length bytes.
void ShaFinal(ShaCtx* ctx, uint8_t* out);

// Raw 32-byte HMAC-SHA-256 of the message under the key.
void HmacSha256(const void* message, size_t messageLength, const void* key, size_t keyLength,
                uint8_t out[32]);
// Raw 16-byte HMAC-MD5 of the message under the key (the mail client's CRAM-MD5 log-in).
void HmacMd5(const void* message, size_t messageLength, const void* key, size_t keyLength, uint8_t out[16]);

// count bytes as lower-case hex digits ("%02x" each).
std::string BytesToLowerHex(const void* bytes, size_t count);

// Whether a and b hold the same bytes, taking the same time wherever they differ: for secrets,
// digests and signatures that a client presents. Only the lengths are compared early (they are
// no secret: every value compared this way has a fixed, public length).
bool ConstantTimeEqual(std::string_view a, std::string_view b);
