#include "board/secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace board {
namespace {

constexpr std::string_view kCodeAlphabet = "ACDEFGHJKMNPQRTUVWXY34679";
constexpr std::size_t kCodeLength = 6;

void RandomBytes(unsigned char* bytes, std::size_t count) {
    if (RAND_bytes(bytes, static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes from the system");
}

std::string Hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace

std::string NewToken() {
    std::array<unsigned char, 32> bytes{};
    RandomBytes(bytes.data(), bytes.size());
    return Hex(bytes.data(), bytes.size());
}

std::string NewJoinCode() {
    std::string code;
    while (code.size() < kCodeLength) {
        unsigned char byte = 0;
        // The alphabet has 25 characters and 256 % 25 is 6, so bytes from 250 to 255 are dropped
        // and drawn again.
        RandomBytes(&byte, 1);
        // Only bytes below a multiple of the alphabet's size: every letter as likely.
        if (byte < 256 - 256 % kCodeAlphabet.size()) code += kCodeAlphabet[byte % kCodeAlphabet.size()];
    }
    return code;
}

std::string Sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return Hex(digest.data(), length);
}

std::string Sha256Base64(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    std::array<unsigned char, 4 * EVP_MAX_MD_SIZE / 3 + 4> text{};
    const int n = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
    return {reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n)};
}

bool TokenMatches(std::string_view token, std::string_view hash) {
    const std::string computed = Sha256Hex(token);
    // CRYPTO_memcmp reads the same length from both sides, so the sizes have to be compared first.
    return hash.size() == computed.size() && CRYPTO_memcmp(computed.data(), hash.data(), computed.size()) == 0;
}

}  // namespace board
