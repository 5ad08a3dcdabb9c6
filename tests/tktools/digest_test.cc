// Digests against the published test vectors and against `openssl dgst` on files of many sizes.
#include "tktools/digest.h"

#include "tktools/cfxstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::string Md5Of(const std::string& s) {
    MD5Ctx ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, s.data(), s.size());
    uint8_t d[16];
    MD5Final(d, &ctx);
    return Hex(d, 16);
}

// Any SHA-2 by digest size, fed in uneven chunks so that block boundaries fall everywhere.
std::string ShaOf(int size, const std::string& s, size_t chunk = 0) {
    ShaCtx ctx;
    EXPECT_EQ(ShaInit(&ctx, size), 0);
    if (chunk == 0) {
        ShaUpdate(&ctx, s.data(), s.size());
    } else {
        // An empty text makes no update call here, while the branch above makes one of length 0;
        // both must give the digest of the empty message. The last chunk is cut to what is left.
        for (size_t at = 0; at < s.size(); at += chunk)
            ShaUpdate(&ctx, s.data() + at, std::min(chunk, s.size() - at));
    }
    // 64 bytes hold the longest digest, that of SHA-512. The context's length is read after
    // ShaFinal, so unlike the contents of the MD5 context it must survive the final step; it
    // counts bytes, 32 for SHA-256.
    uint8_t out[64];
    ShaFinal(&ctx, out);
    return Hex(out, ctx.length);
}

// This text has 56 bytes: with the padding byte and the 8-byte length, 65 are needed and a second
// 64-byte block begins. The SHA-512 text has 112 bytes, which with a padding byte and a 16-byte
// length make 129, one more than its 128-byte block.
const std::string kTwoBlocks256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kTwoBlocks512 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
    "nopqrstu";

}  // namespace

TEST(Digest, Md5TestSuite) {
    struct { const char* text; const char* hex; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // One object serves the cases in turn, so HexDigest must start from a fresh state on each
    // call; anything left from the text before would change the digest.
    MD5Context object;
    for (auto& c : cases) {
        EXPECT_EQ(Md5Of(c.text), c.hex) << c.text;
        EXPECT_STREQ(object.HexDigest(c.text), c.hex) << c.text;
        uint8_t d[16];
        MD5Digest(d, c.text, std::strlen(c.text));
        EXPECT_EQ(Hex(d, 16), c.hex) << c.text;
    }
}

TEST(Digest, Md5HexWithAndWithoutLength) {
    HString out;
    MD5Hex(out, "", -1);
    EXPECT_EQ(out.Compare("d41d8cd98f00b204e9800998ecf8427e"), 0);
    // The same string is filled again, so MD5Hex must replace the old text, not append to it; the
    // length of 32 below depends on that. A length of -1 means up to the NUL, while 3 takes only
    // the abc of abcdef.
    MD5Hex(out, "abc", -1);
    EXPECT_EQ(out.Compare("900150983cd24fb0d6963f7d28e17f72"), 0);
    HString explicitLength;
    MD5Hex(explicitLength, "abcdef", 3);
    EXPECT_EQ(explicitLength.Compare(out), 0);
    EXPECT_EQ(out.GetLength(), 32);
}

TEST(Digest, Md5FinalClearsTheContext) {
    MD5Ctx ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, "abc", 3);
    uint8_t d[16];
    MD5Final(d, &ctx);
    MD5Ctx zero;
    // The comparison covers the whole structure, padding included, so MD5Final must leave each
    // byte zero. A cleared context needs MD5Init before it is used again.
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST(Digest, Md5DigestHashesBytesAfterANulAsZeros) {
    uint8_t d[16];
    // The length of 5 still counts, but c and d behind the NUL enter as zeros. The digest
    // therefore differs from that of MD5Init, MD5Update and MD5Final over the same five bytes,
    // which take them as they are.
    MD5Digest(d, "ab\0cd", 5);
    EXPECT_EQ(Hex(d, 16), Md5Of(std::string("ab\0\0\0", 5)));
}

TEST(Digest, ShaTestVectors) {
    // A million bytes are exactly 15625 blocks of 64, so SHA-256 needs one more block for padding
    // alone; with the 128-byte blocks of SHA-384 and SHA-512, 64 bytes are left over.
    const std::string million(1000000, 'a');
    struct { int size; const std::string* text; const char* hex; } cases[] = {
        {256, nullptr, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {256, &kTwoBlocks256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {256, &million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {384, nullptr, "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {384, &kTwoBlocks512, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {384, &million, "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {512, nullptr, "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {512, &kTwoBlocks512, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {512, &million, "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    const std::string empty;
    for (auto& c : cases) {
        const std::string& text = c.text ? *c.text : empty;
        EXPECT_EQ(ShaOf(c.size, text), c.hex) << c.size << " " << text.size();
        // 7 divides neither 64 nor 128, so the chunks straddle block ends and a partly filled
        // block has to carry over between updates.
        EXPECT_EQ(ShaOf(c.size, text, 7), c.hex) << c.size << " in chunks";
    }
    EXPECT_EQ(ShaOf(256, "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ShaOf(512, "abc"),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(ShaOf(48, "abc"),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
}

TEST(Digest, ShaInitAcceptsOnlyTheThreeSizes) {
    ShaCtx ctx;
    // A size is accepted in bytes or in bits: 32 and 256 are one algorithm, as are 48 and 384, 64
    // and 512. The refused 20, 160 and 224 are real digest sizes, of SHA-1 and SHA-224, but are
    // not carried here.
    for (int size : {32, 256, 48, 384, 64, 512}) EXPECT_EQ(ShaInit(&ctx, size), 0) << size;
    for (int size : {0, 20, 160, 224, -1}) EXPECT_EQ(ShaInit(&ctx, size), 1) << size;
}

TEST(Digest, HmacSha256Rfc4231) {
    // 131 bytes are more than the 64-byte block of SHA-256, so HMAC uses the digest of the key in
    // place of the key.
    const std::string key131(131, '\xaa');
    struct { std::string key, message; const char* hex; } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        // The RFC gives only the first 128 bits of this one.
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {key131, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {key131,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (auto& c : cases) {
        uint8_t out[32];
        HmacSha256(c.message.data(), c.message.size(), c.key.data(), c.key.size(), out);
        std::string hex = Hex(out, 32);
        // Only as many digits as the expected text has are compared: 64 for a full digest, 32 for
        // the truncated vector.
        EXPECT_EQ(hex.substr(0, std::strlen(c.hex)), c.hex) << c.message;
    }
}

// RFC 2202's HMAC-MD5 vectors and RFC 2195's CRAM-MD5 example.
TEST(Digest, HmacMd5Vectors) {
    const std::string key80(80, '\xaa');
    struct { std::string key, message; const char* hex; } cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {key80, "Test Using Larger Than Block-Size Key - Hash Key First", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {key80, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
        {"tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>", "b913a602c7eda7a495b4e6e7334d3890"},
        {"", "", "74e6f7298a9c2d168935f58c001bad88"},
    };
    for (auto& c : cases) {
        uint8_t out[16];
        HmacMd5(c.message.data(), c.message.size(), c.key.data(), c.key.size(), out);
        EXPECT_EQ(Hex(out, 16), c.hex) << c.message;
    }
}

TEST(Digest, BytesToLowerHex) {
    EXPECT_EQ(BytesToLowerHex("", 0), "");
    // Each byte gives two digits, so the zero in 0f must not be lost, the leading NUL must not end
    // the input, and 0xff must not be widened as a negative char.
    EXPECT_EQ(BytesToLowerHex("\x00\x0f\xa0\xff", 4), "000fa0ff");
}

// Equal only for the same bytes of the same length; a difference anywhere counts, also in the
// last byte, in a high bit, or behind a NUL.
TEST(Digest, ConstantTimeEqual) {
    struct {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"0123456789abcdef", "0123456789abcdef", true},
        {"0123456789abcdef", "0123456789abcdeF", false},
        {"0123456789abcdef", "1123456789abcdef", false},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {"\x80", "\x00", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ConstantTimeEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// Files of varied sizes (around every block boundary, and a few megabytes) hashed by us and by
// `openssl dgst`.
TEST(Digest, AgreesWithOpensslOnFiles) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("digest_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A fixed seed gives the same bytes on each run, and the unsigned multiplication simply wraps.
    // The generator runs on from one size to the next.
    uint32_t seed = 12345;
    // 55 bytes are the most that fit one 64-byte block with 9 bytes of padding; 56 need a second,
    // and 119 and 120 are the same edge one block later. For 128-byte blocks with 17 bytes of
    // padding the edge lies between 111 and 112.
    for (size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 111u, 112u, 119u, 120u, 127u, 128u, 129u, 1000u,
                        65537u, 3u * 1024 * 1024 + 17}) {
        std::string bytes(size, '\0');
        for (auto& b : bytes) {
            seed = seed * 1103515245 + 12345;
            b = char(seed >> 16);
        }
        fs::path file = dir / ("f" + std::to_string(size));
        // The stream is a temporary: it is flushed and closed at the end of the statement, before
        // openssl opens the file.
        std::ofstream(file, std::ios::binary).write(bytes.data(), bytes.size());
        struct { const char* name; std::string ours; } algos[] = {
            {"md5", Md5Of(bytes)},
            {"sha256", ShaOf(256, bytes, 1000)},
            {"sha384", ShaOf(384, bytes)},
            {"sha512", ShaOf(512, bytes, 333)},
        };
        for (auto& a : algos) {
            // The -r option prints the digest first, then a space and the file name, so cutting
            // the line at the first space leaves the hex digits.
            std::string cmd = std::string("openssl dgst -") + a.name + " -r '" + file.string() + "'";
            FILE* p = popen(cmd.c_str(), "r");
            ASSERT_NE(p, nullptr);
            char line[512] = {};
            ASSERT_NE(fgets(line, sizeof line, p), nullptr) << cmd;
            pclose(p);
            std::string theirs(line, std::strcspn(line, " "));
            EXPECT_EQ(a.ours, theirs) << a.name << " size " << size;
        }
    }
    fs::remove_all(dir);
}
