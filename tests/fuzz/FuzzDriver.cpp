// Runs a fuzz target without libFuzzer: every file of the corpus folder, then inputs derived from them
// by simple mutations with a fixed seed, so that each run tries the same inputs. Bounded in count and
// time; a broken property or a crash ends the process as it would end the fuzzer.
//   <program> CORPUS_DIR [MUTATIONS [SECONDS]]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size);

namespace {

using TBytes = std::vector<std::uint8_t>;

class TRandom
{
public:
    std::uint64_t Next()
    {
        // xorshift64*: small, fast and the same on every platform.
        FState ^= FState >> 12;
        FState ^= FState << 25;
        FState ^= FState >> 27;
        return FState * 0x2545F4914F6CDD1DULL;
    }
    std::size_t Below(std::size_t N) { return N == 0 ? 0 : static_cast<std::size_t>(Next() % N); }

private:
    std::uint64_t FState = 0x9E3779B97F4A7C15ULL;
};

// Values that often sit on a boundary of a length, a sign or a character class.
const std::uint8_t Interesting[] = {0,   1,   0x7F, 0x80, 0xFF, '"', '\\', '{', '}',
                                    '[', ']', ',',  ':',  '-',  '.', 'e',  '0', '9'};

TBytes Mutate(const std::vector<TBytes> &Corpus, TRandom &R)
{
    TBytes b = Corpus[R.Below(Corpus.size())];
    const int steps = 1 + static_cast<int>(R.Below(4));
    for (int s = 0; s < steps; ++s) {
        switch (R.Below(7)) {
        case 0: // flip a bit
            if (!b.empty())
                b[R.Below(b.size())] ^= static_cast<std::uint8_t>(1u << R.Below(8));
            break;
        case 1: // overwrite a byte with a boundary value
            if (!b.empty())
                b[R.Below(b.size())] = Interesting[R.Below(sizeof Interesting)];
            break;
        case 2: // insert a byte
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(R.Below(b.size() + 1)),
                     static_cast<std::uint8_t>(R.Next()));
            break;
        case 3: // erase a run
            if (!b.empty()) {
                const std::size_t at = R.Below(b.size());
                const std::size_t n = 1 + R.Below(std::min<std::size_t>(8, b.size() - at));
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(at + n));
            }
            break;
        case 4: // repeat a run
            if (!b.empty() && b.size() < 65536) {
                const std::size_t at = R.Below(b.size());
                const std::size_t n = 1 + R.Below(std::min<std::size_t>(32, b.size() - at));
                const TBytes run(b.begin() + static_cast<std::ptrdiff_t>(at),
                                 b.begin() + static_cast<std::ptrdiff_t>(at + n));
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            }
            break;
        case 5: // cut short
            b.resize(R.Below(b.size() + 1));
            break;
        default: { // splice with the tail of another input
            const TBytes &other = Corpus[R.Below(Corpus.size())];
            b.resize(R.Below(b.size() + 1));
            b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(R.Below(other.size() + 1)),
                     other.end());
            break;
        }
        }
    }
    return b;
}

} // namespace

int main(int Argc, char **Argv)
{
    if (Argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [MUTATIONS [SECONDS]]\n", Argv[0]);
        return 2;
    }
    const long mutations = Argc > 2 ? std::strtol(Argv[2], nullptr, 10) : 10000;
    const double seconds = Argc > 3 ? std::strtod(Argv[3], nullptr) : 5.0;

    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::directory_iterator(Argv[1]))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "%s: no corpus files in %s\n", Argv[0], Argv[1]);
        return 2;
    }
    std::vector<TBytes> corpus;
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(corpus.back().data(), corpus.back().size());
    }

    const auto start = std::chrono::steady_clock::now();
    TRandom random;
    long done = 0;
    for (; done < mutations; ++done) {
        if (done % 64 == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            break;
        const TBytes b = Mutate(corpus, random);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    std::printf("%zu corpus files and %ld derived inputs passed in %.2f s\n", corpus.size(), done,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
