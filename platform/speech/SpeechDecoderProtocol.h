#pragma once
// The few messages between the recogniser and its decoder process. Each is one type byte, a
// 32-bit little-endian payload length and the payload; every request gets exactly one reply.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vantory::SpeechDecoderProtocol {

// Requests.
inline constexpr char prepare = 'P';    // acoustic model, language model, dictionary, suppressor (NUL-separated)
inline constexpr char startUtterance = 'S';
inline constexpr char audio = 'A';      // 16 kHz mono int16 samples
inline constexpr char hypothesis = 'H';
inline constexpr char endUtterance = 'F';
inline constexpr char abortForTesting = 'K';
// Replies.
inline constexpr char ok = 'O';
inline constexpr char failure = 'E';    // a sentence
inline constexpr char cpu = 'C';        // double: thread CPU seconds the request took
inline constexpr char result = 'R';     // text NUL, uint32 count, then per word: text NUL, int32 first frame, int32 last frame

// Suppressor names in the prepare request.
inline constexpr const char* noSuppressor = "none";
inline constexpr const char* speexSuppressor = "speex";
inline constexpr const char* webrtcSuppressor = "webrtc";

inline bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A socket, so that a peer that went away is an error here rather than a SIGPIPE.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline std::string frame(char type, const std::string& payload) {
    std::string out(5, '\0');
    out[0] = type;
    const auto length = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(1 + i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    out += payload;
    return out;
}

inline bool send(int fd, char type, const std::string& payload) {
    const std::string f = frame(type, payload);
    return writeAll(fd, f.data(), f.size());
}

inline void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline uint32_t getU32(const std::string& in, size_t& at) {
    if (at + 4 > in.size()) {
        at = in.size() + 1;
        return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + static_cast<size_t>(i)])) << (8 * i);
    at += 4;
    return v;
}

inline std::string getText(const std::string& in, size_t& at) {
    const size_t end = in.find('\0', at);
    if (end == std::string::npos) {
        at = in.size() + 1;
        return {};
    }
    std::string s = in.substr(at, end - at);
    at = end + 1;
    return s;
}

inline bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Largest payload either side sends: a request of audio or a long hypothesis.
inline constexpr uint32_t maximumPayload = 16 * 1024 * 1024;

}  // namespace vantory::SpeechDecoderProtocol
