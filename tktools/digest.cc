// MD5 (RFC 1321), SHA-256 and SHA-384/512 (FIPS 180) and HMAC-SHA-256 (RFC 2104), on bytes.
#include "tktools/digest.h"

#include <cstring>
#include <string>

#include "tktools/cfxstring.h"

namespace {

// n must lie between 1 and 31, because a shift by 32 is undefined; the MD5 shifts run from 4 to
// 23.
inline uint32_t Rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// The width follows from the type, 32 or 64 bits, and n must lie strictly between 0 and that
// width. For a 32-bit x of 1 and n of 7, the low bit reappears at bit 25.
template <class Word>
inline Word Rotr(Word x, int n) { return (x >> n) | (x << (8 * sizeof(Word) - n)); }

// Going byte by byte makes the result independent of alignment and host byte order: 01 02 03 04
// loads as 0x04030201. Each byte is widened to unsigned before its shift, since it would otherwise
// be promoted to a signed int.
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
// The opposite order to LoadLe32: 01 02 03 04 loads as 0x01020304. SHA-2 reads its words this way,
// MD5 the other.
inline uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
// The upper half is widened before the shift by 32, which a 32-bit operand could not take.
inline uint64_t LoadBe64(const uint8_t* p) {
    return uint64_t(LoadBe32(p)) << 32 | LoadBe32(p + 4);
}
inline void StoreBe64(uint8_t* p, uint64_t v) {
    StoreBe32(p, uint32_t(v >> 32));
    StoreBe32(p + 4, uint32_t(v));
}

const char kHexDigits[] = "0123456789abcdef";

// out needs room for 2 * n + 1 characters, counting the final NUL. The high half of each byte
// comes first, so 0xa5 becomes "a5".
void ToHex(const uint8_t* bytes, size_t n, char* out) {
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

// ---- MD5 ----

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
    };
    // One row per round, with its four shifts repeated. The loops below take four steps per pass
    // and so read just the first four entries of each row.
    static const int S[64] = {
        7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
        5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
    };
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Four rounds of sixteen steps, written out so that the compiler keeps everything in registers.
    auto step = [](uint32_t& w, uint32_t f, uint32_t b, uint32_t k, int s) { w = b + Rotl32(w + f + k, s); };
    // Instead of moving the four values along after each step, the calls name them in rotated
    // order a, d, c, b. After four steps the names line up again, so i advances by four.
    for (int i = 0; i < 16; i += 4) {
        step(a, ((b & c) | (~b & d)) + x[i], b, K[i], S[0]);
        step(d, ((a & b) | (~a & c)) + x[i + 1], a, K[i + 1], S[1]);
        step(c, ((d & a) | (~d & b)) + x[i + 2], d, K[i + 2], S[2]);
        step(b, ((c & d) | (~c & a)) + x[i + 3], c, K[i + 3], S[3]);
    }
    // The message words are taken in steps of five, modulo 16: i = 16 gives words 1, 6, 11 and 0,
    // and i = 20 goes on with 5. Each constant added to 5 * i already includes the step's offset
    // within the pass.
    for (int i = 16; i < 32; i += 4) {
        step(a, ((b & d) | (c & ~d)) + x[(5 * i + 1) & 15], b, K[i], S[16]);
        step(d, ((a & c) | (b & ~c)) + x[(5 * i + 6) & 15], a, K[i + 1], S[17]);
        step(c, ((d & b) | (a & ~b)) + x[(5 * i + 11) & 15], d, K[i + 2], S[18]);
        step(b, ((c & a) | (d & ~a)) + x[(5 * i + 16) & 15], c, K[i + 3], S[19]);
    }
    // Here the word index moves by three: i = 32 gives words 5, 8, 11 and 14, then i = 36 starts
    // at 1.
    for (int i = 32; i < 48; i += 4) {
        step(a, (b ^ c ^ d) + x[(3 * i + 5) & 15], b, K[i], S[32]);
        step(d, (a ^ b ^ c) + x[(3 * i + 8) & 15], a, K[i + 1], S[33]);
        step(c, (d ^ a ^ b) + x[(3 * i + 11) & 15], d, K[i + 2], S[34]);
        step(b, (c ^ d ^ a) + x[(3 * i + 14) & 15], c, K[i + 3], S[35]);
    }
    // Here the word index moves by seven: i = 48 gives words 0, 7, 14 and 5.
    for (int i = 48; i < 64; i += 4) {
        step(a, (c ^ (b | ~d)) + x[(7 * i) & 15], b, K[i], S[48]);
        step(d, (b ^ (a | ~c)) + x[(7 * i + 7) & 15], a, K[i + 1], S[49]);
        step(c, (a ^ (d | ~b)) + x[(7 * i + 14) & 15], d, K[i + 2], S[50]);
        step(b, (d ^ (c | ~a)) + x[(7 * i + 21) & 15], c, K[i + 3], S[51]);
    }
    // The block's result is added to the state it started from, modulo 2^32, so state must stay
    // untouched during the rounds.
    state[0] += a; state[1] += b; state[2] += c; state[3] += d;
}

// ---- SHA-256 ----

const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The block is kept as sixteen words; these views read and write it as bytes.
uint8_t* BlockBytes(Sha256Ctx* ctx) { return reinterpret_cast<uint8_t*>(ctx->block); }

// ---- SHA-512 ----

const uint64_t kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// The SHA-2 compression, shared by both word sizes: each has its round constants and shifts.
struct Sha256Kind {
    using Word = uint32_t;
    static constexpr int kRounds = 64;
    static constexpr const Word* K = kSha256K;
    // The first two entries of a kSmall row are rotations, but the third is a plain shift that
    // drops bits. The kBig rows are rotations throughout, so the two kinds of row are not
    // interchangeable.
    static constexpr int kSmall0[3] = {7, 18, 3}, kSmall1[3] = {17, 19, 10};
    static constexpr int kBig0[3] = {2, 13, 22}, kBig1[3] = {6, 11, 25};
    static Word Load(const uint8_t* p) { return LoadBe32(p); }
};

// Must offer the same member names as Sha256Kind, since Sha2Transform reaches everything that
// depends on the word size through them.
struct Sha512Kind {
    using Word = uint64_t;
    static constexpr int kRounds = 80;
    static constexpr const Word* K = kSha512K;
    static constexpr int kSmall0[3] = {1, 8, 7}, kSmall1[3] = {19, 61, 6};
    static constexpr int kBig0[3] = {28, 34, 39}, kBig1[3] = {14, 18, 41};
    static Word Load(const uint8_t* p) { return LoadBe64(p); }
};

// Reads sixteen words from block, which is 64 bytes for Sha256Kind and 128 for Sha512Kind. The
// byte-wise Load lets block point anywhere in the caller's input, aligned or not.
template <class Kind>
void Sha2Transform(typename Kind::Word hash[8], const uint8_t* block) {
    using Word = typename Kind::Word;
    Word w[Kind::kRounds];
    for (int i = 0; i < 16; ++i) w[i] = Kind::Load(block + sizeof(Word) * i);
    // Each further word mixes four earlier ones. The first, w[16], uses w[0], w[1], w[9] and
    // w[14], so the sixteen loaded words must be in place before this loop.
    for (int i = 16; i < Kind::kRounds; ++i) {
        Word x = w[i - 15], y = w[i - 2];
        Word s0 = Rotr(x, Kind::kSmall0[0]) ^ Rotr(x, Kind::kSmall0[1]) ^ (x >> Kind::kSmall0[2]);
        Word s1 = Rotr(y, Kind::kSmall1[0]) ^ Rotr(y, Kind::kSmall1[1]) ^ (y >> Kind::kSmall1[2]);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    Word a = hash[0], b = hash[1], c = hash[2], d = hash[3];
    Word e = hash[4], f = hash[5], g = hash[6], h = hash[7];
    for (int i = 0; i < Kind::kRounds; ++i) {
        Word t1 = h + (Rotr(e, Kind::kBig1[0]) ^ Rotr(e, Kind::kBig1[1]) ^ Rotr(e, Kind::kBig1[2])) +
                  ((e & f) ^ (~e & g)) + Kind::K[i] + w[i];
        Word t2 = (Rotr(a, Kind::kBig0[0]) ^ Rotr(a, Kind::kBig0[1]) ^ Rotr(a, Kind::kBig0[2])) +
                  ((a & b) ^ (a & c) ^ (b & c));
        // The order matters: each variable takes its neighbour's old value before that neighbour
        // is overwritten. e needs d before d becomes c, and t1 and t2 were computed from the
        // values before the shift.
        h = g; g = f; f = e; e = d + t1;
        d = c; c = b; b = a; a = t1 + t2;
    }
    hash[0] += a; hash[1] += b; hash[2] += c; hash[3] += d;
    hash[4] += e; hash[5] += f; hash[6] += g; hash[7] += h;
}

// Adds bytes to a block buffer that already holds `used` bytes, compressing every full block.
template <size_t Block, class Transform>
void Absorb(uint8_t* buffer, size_t used, const uint8_t* in, size_t count, Transform transform) {
    // Tops up a partly filled buffer first. With 64-byte blocks, used = 60 and count = 10, four
    // bytes complete the block, it is compressed, and the other six end up at the start of the
    // buffer.
    if (used) {
        size_t take = Block - used < count ? Block - used : count;
        std::memcpy(buffer + used, in, take);
        in += take;
        count -= take;
        // Still short of a full block, so all the input is already in the buffer and nothing may
        // be compressed yet.
        if (used + take < Block) return;
        transform(buffer);
    }
    // Whole blocks are compressed straight from the input without passing through the buffer.
    for (; count >= Block; in += Block, count -= Block) transform(in);
    // The buffer holds nothing pending here, so the rest, always less than a block, goes to its
    // start. The caller's running count modulo the block size gives the next call its used.
    if (count) std::memcpy(buffer, in, count);
}

}  // namespace

// ---- MD5 ----

void MD5Init(MD5Ctx* ctx) {
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    // MD5 counts the message in bits, low word first, whereas the SHA contexts count bytes.
    ctx->count[0] = ctx->count[1] = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void MD5Update(MD5Ctx* ctx, const void* bytes, size_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (count == 0 || !in) return;
    // The fill level comes from the bit count and must be read before the count moves on. After
    // 100 bytes the count is 800 bits: 800 >> 3 is 100, and 100 & 63 leaves 36 bytes in the
    // buffer.
    size_t used = (ctx->count[0] >> 3) & 63;
    // Adding in 64 bits carries from the low word into the high one; the total wraps modulo 2^64.
    uint64_t bits = (uint64_t(ctx->count[1]) << 32 | ctx->count[0]) + (uint64_t(count) << 3);
    ctx->count[0] = uint32_t(bits);
    ctx->count[1] = uint32_t(bits >> 32);
    Absorb<64>(ctx->buffer, used, in, count, [ctx](const uint8_t* b) { MD5Transform(ctx->state, b); });
}

void MD5Final(uint8_t digest[16], MD5Ctx* ctx) {
    uint8_t length[8];
    // The length is saved before padding, because MD5Update counts the padding bytes as well.
    StoreLe32(length, ctx->count[0]);
    StoreLe32(length + 4, ctx->count[1]);
    size_t used = (ctx->count[0] >> 3) & 63;
    static const uint8_t kPad[64] = {0x80};
    // Pads with 0x80 and zeros until 56 bytes of a block are used, leaving eight for the length.
    // With 55 used, one byte is enough; with 56 the padding runs through the next block and takes
    // 64 bytes, the full size of kPad.
    MD5Update(ctx, kPad, used < 56 ? 56 - used : 120 - used);
    // These eight bytes complete the last block and trigger its compression, so the state is the
    // digest only after this call.
    MD5Update(ctx, length, 8);
    for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, ctx->state[i]);
    // The context is left all zero, not in its starting state, so it needs MD5Init before hashing
    // again.
    std::memset(ctx, 0, sizeof *ctx);
}

void MD5Digest(uint8_t digest[16], const char* bytes, size_t length) {
    // Same bytes as hashing a NUL-padded copy of the text: everything after a NUL is zero.
    size_t text = bytes ? strnlen(bytes, length) : 0;
    MD5Ctx ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, bytes, text);
    static const uint8_t kZeros[64] = {};
    // Feeds the zeros in pieces of up to 64 bytes. The text "ab", a NUL and "cd" with length 5
    // hashes as two letters and three zeros; a null bytes hashes as length zeros.
    for (size_t rest = length - text; rest > 0;) {
        size_t n = rest < sizeof kZeros ? rest : sizeof kZeros;
        MD5Update(&ctx, kZeros, n);
        rest -= n;
    }
    MD5Final(digest, &ctx);
}

void MD5Hex(HString& out, const char* text, int32_t length) {
    // A negative length means the text ends at its NUL, and a null text is then an empty message.
    // An explicit length goes to MD5Digest as it is, which also zeroes whatever follows a NUL.
    size_t n = length < 0 ? (text ? std::strlen(text) : 0) : size_t(length);
    uint8_t digest[16];
    MD5Digest(digest, text, n);
    char hex[33];
    ToHex(digest, 16, hex);
    out.Assign(hex, 32);
}

// Each call starts a new hash, so nothing carries over from the previous one, and a null text
// gives the digest of the empty message. The returned pointer refers to m_hex, which the next call
// overwrites and which lives no longer than the object.
const char* MD5Context::HexDigest(const char* text) {
    MD5Init(&m_ctx);
    if (text) MD5Update(&m_ctx, text, std::strlen(text));
    MD5Final(m_digest, &m_ctx);
    ToHex(m_digest, 16, m_hex);
    return m_hex;
}

// ---- SHA-256 ----

void Sha256Init(Sha256Ctx* ctx) {
    static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->hash, kInit, sizeof kInit);
    ctx->count[0] = ctx->count[1] = 0;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void Sha256Update(Sha256Ctx* ctx, const void* bytes, size_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (count == 0 || !in) return;
    // The count is in bytes here, so its low six bits are the fill level without a shift.
    size_t used = ctx->count[0] & 63;
    uint64_t total = (uint64_t(ctx->count[1]) << 32 | ctx->count[0]) + count;
    ctx->count[0] = uint32_t(total);
    ctx->count[1] = uint32_t(total >> 32);
    Absorb<64>(BlockBytes(ctx), used, in, count,
               [ctx](const uint8_t* b) { Sha2Transform<Sha256Kind>(ctx->hash, b); });
}

void Sha256Final(Sha256Ctx* ctx, uint8_t out[32]) {
    // Converts bytes to bits before the padding changes the count. The length is stored high byte
    // first, the reverse of MD5.
    uint64_t bits = (uint64_t(ctx->count[1]) << 32 | ctx->count[0]) << 3;
    uint8_t length[8];
    StoreBe64(length, bits);
    size_t used = ctx->count[0] & 63;
    static const uint8_t kPad[64] = {0x80};
    // The same arithmetic as in MD5Final: 1 to 64 padding bytes, ending eight short of a block.
    // The padding stays absorbed in ctx, which needs Sha256Init before another message.
    Sha256Update(ctx, kPad, used < 56 ? 56 - used : 120 - used);
    Sha256Update(ctx, length, 8);
    for (int i = 0; i < 8; ++i) StoreBe32(out + 4 * i, ctx->hash[i]);
}

// ---- SHA-384/512 ----

void Sha384Init(Sha512Ctx* ctx) {
    // SHA-384 differs from SHA-512 only in these starting values and in how much of the result is
    // kept, so Sha512Update and Sha512Final serve both.
    static const uint64_t kInit[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                      0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                      0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
    std::memcpy(ctx->hash, kInit, sizeof kInit);
    std::memset(ctx->count, 0, sizeof ctx->count);
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void Sha512Init(Sha512Ctx* ctx) {
    static const uint64_t kInit[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                      0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                      0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    std::memcpy(ctx->hash, kInit, sizeof kInit);
    std::memset(ctx->count, 0, sizeof ctx->count);
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void Sha512Update(Sha512Ctx* ctx, const void* bytes, size_t count) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (count == 0 || !in) return;
    size_t used = ctx->count[0] & 127;
    // 128-bit add of the byte count, word by word.
    uint64_t add = count;
    // The carry moves up through the four words, lowest first. With count[0] at 0xfffffff0 and
    // 0x20 bytes added, the sum is 0x100000010: 0x10 is stored and 1 goes on to count[1].
    for (int i = 0; i < 4 && add; ++i) {
        uint64_t sum = uint64_t(ctx->count[i]) + (add & 0xffffffff);
        ctx->count[i] = uint32_t(sum);
        add = (add >> 32) + (sum >> 32);
    }
    Absorb<128>(ctx->block, used, in, count,
                [ctx](const uint8_t* b) { Sha2Transform<Sha512Kind>(ctx->hash, b); });
}

void Sha512Final(Sha512Ctx* ctx, uint8_t* out, size_t n) {
    // The 128-bit bit length: the byte count shifted left by three.
    uint8_t length[16];
    // Writes the highest word first; each word takes its low three bits from the top of the next
    // lower one. A count[0] of 0x20000001 gives 8 in the last word and 1 in the one before it.
    for (int i = 0; i < 4; ++i) {
        uint32_t word = ctx->count[3 - i] << 3 | (i < 3 ? ctx->count[2 - i] >> 29 : 0);
        StoreBe32(length + 4 * i, word);
    }
    size_t used = ctx->count[0] & 127;
    static const uint8_t kPad[128] = {0x80};
    // The length field takes 16 bytes here, so padding stops at 112 of 128. With 111 used it is
    // one byte, with 112 it is 128, the size of kPad.
    Sha512Update(ctx, kPad, used < 112 ? 112 - used : 240 - used);
    Sha512Update(ctx, length, 16);
    uint8_t full[64];
    for (int i = 0; i < 8; ++i) StoreBe64(full + 8 * i, ctx->hash[i]);
    // Keeps the first n bytes of the 64-byte result, 48 for SHA-384. A larger n than 64 still
    // writes only 64 bytes.
    std::memcpy(out, full, n < 64 ? n : 64);
}

// ---- size-selecting fronts ----

int ShaInit(ShaCtx* ctx, int size) {
    // The size may be given in bytes or in bits: 48 and 384 both select SHA-384. Any other value
    // returns 1 and leaves ctx untouched, so updating or finishing requires an earlier return of
    // 0.
    switch (size) {
    case 32: case 256: ctx->length = 32; Sha256Init(&ctx->u.s256); return 0;
    case 48: case 384: ctx->length = 48; Sha384Init(&ctx->u.s512); return 0;
    case 64: case 512: ctx->length = 64; Sha512Init(&ctx->u.s512); return 0;
    default: return 1;
    }
}

// length tells which member of the union is live, so it must keep the value ShaInit stored until
// ShaFinal is done.
void ShaUpdate(ShaCtx* ctx, const void* bytes, size_t count) {
    if (ctx->length == 32) Sha256Update(&ctx->u.s256, bytes, count);
    else Sha512Update(&ctx->u.s512, bytes, count);
}

// out must have room for ctx->length bytes: 32, 48 or 64.
void ShaFinal(ShaCtx* ctx, uint8_t* out) {
    if (ctx->length == 32) Sha256Final(&ctx->u.s256, out);
    else Sha512Final(&ctx->u.s512, out, ctx->length);
}

// ---- HMAC ----

namespace {

// H(first || second) into out, for the one HMAC core below.
using TwoPartHash = void (*)(const void* first, size_t firstLength, const void* second, size_t secondLength,
                             uint8_t* out);

// Hashing the parts one after the other gives the digest of their concatenation without copying
// them together. HmacCore also calls this with an empty second part to shorten a long key.
void Md5OfTwo(const void* first, size_t firstLength, const void* second, size_t secondLength, uint8_t* out) {
    MD5Ctx ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, first, firstLength);
    if (secondLength) MD5Update(&ctx, second, secondLength);
    MD5Final(out, &ctx);
}

void Sha256OfTwo(const void* first, size_t firstLength, const void* second, size_t secondLength, uint8_t* out) {
    Sha256Ctx ctx;
    Sha256Init(&ctx);
    Sha256Update(&ctx, first, firstLength);
    if (secondLength) Sha256Update(&ctx, second, secondLength);
    Sha256Final(&ctx, out);
}

// HMAC over a hash with 64-byte blocks and a digest of at most 32 bytes.
void HmacCore(TwoPartHash hash, size_t digestLength, const void* message, size_t messageLength, const void* key,
              size_t keyLength, uint8_t* out) {
    // Starting from zeros pads a short key to the block size. A key of 64 bytes is used as it is;
    // one of 65 is replaced by its digest, with zeros after it.
    uint8_t block[64] = {};
    if (keyLength > 64)
        hash(key, keyLength, nullptr, 0, block);
    else if (keyLength)
        std::memcpy(block, key, keyLength);
    uint8_t pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x36;
    // Sized for the largest digest used here, so a hash with a longer one would write past its
    // end.
    uint8_t inner[32];
    hash(pad, 64, message, messageLength, inner);
    // The outer pad is built from block again, not from the inner pad, so block must stay
    // unchanged until here.
    for (int i = 0; i < 64; ++i) pad[i] = block[i] ^ 0x5c;
    hash(pad, 64, inner, digestLength, out);
}

}  // namespace

void HmacSha256(const void* message, size_t messageLength, const void* key, size_t keyLength,
                uint8_t out[32]) {
    // The digest length must match what the hash function writes, because HmacCore feeds exactly
    // that many bytes of the inner digest to the outer hash.
    HmacCore(Sha256OfTwo, 32, message, messageLength, key, keyLength, out);
}

void HmacMd5(const void* message, size_t messageLength, const void* key, size_t keyLength, uint8_t out[16]) {
    HmacCore(Md5OfTwo, 16, message, messageLength, key, keyLength, out);
}

std::string BytesToLowerHex(const void* bytes, size_t count) {
    // ToHex also writes a NUL, so the string gets one extra character, which the resize below
    // drops. A count of 0 gives an empty string.
    std::string out(2 * count + 1, '\0');
    ToHex(static_cast<const uint8_t*>(bytes), count, out.data());
    out.resize(2 * count);
    return out;
}

// Different lengths return at once. For equal lengths the loop visits every byte and ORs the
// differences together, so one differing bit keeps the result nonzero to the end; two empty views
// are equal.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // volatile keeps the compiler from ending the loop at the first difference.
    volatile uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference = difference | static_cast<uint8_t>(static_cast<uint8_t>(a[i]) ^ static_cast<uint8_t>(b[i]));
    return difference == 0;
}
