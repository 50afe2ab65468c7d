// Prints which kernels this process chose and whether each agrees with the plain loop, for the
// kernel process test to run natively and on emulated processors.
#include <cstdio>
#include <random>
#include <vector>

#include "orvadb/database.h"
#include "orvadb/spatial_codec.h"
#include "scan.h"

// Runs each scan kernel over random columns and compares its rows with those of the scalar kernel,
// then does the same for a bitmap that is built and expanded in two steps. A round trip through
// the spatial codec and a CRC-32C with a known result follow. All checks feed one flag, which
// decides both the printed ok value and the exit code.
int main() {
    using namespace orvadb;
    using namespace orvadb::detail;
    std::mt19937_64 rng(5);
    bool ok = true;
    // Lengths on both sides of 4 and 64, which are the i64 lanes of an AVX2 register and the bits
    // of a bitmap word, plus 0 and 4096.
    for (std::size_t n : {0, 1, 3, 4, 5, 63, 64, 65, 4095, 4096}) {
        std::vector<std::int64_t> values(n);
        std::vector<std::uint8_t> alive(n);
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = static_cast<std::int64_t>(rng() % 9) - 4;
            alive[i] = rng() % 4 != 0;
        }
        if (n > 2) values[1] = INT64_MIN, values[2] = INT64_MAX;
        for (std::int64_t q : {INT64_MIN, std::int64_t{-1}, std::int64_t{0}, std::int64_t{3}, INT64_MAX}) {
            for (Compare c : {Compare::equal, Compare::greater, Compare::less}) {
                std::vector<std::uint64_t> want;
                scan_i64(values, alive, q, c, 4096, want, ScanKernel::scalar);
                for (int k : {1, 2, 3}) {
                    std::vector<std::uint64_t> got;
                    scan_i64(values, alive, q, c, 4096, got, static_cast<ScanKernel>(k));
                    ok = ok && got == want;
                }
                // 64 words of 64 bits hold 4096 rows, the largest n above.
                std::uint64_t words[64] = {};
                const std::uint64_t count = build_i64_bitmap(values, alive, q, c, words);
                std::vector<std::uint64_t> rows(count);
                ok = ok && count == want.size() && materialize_i64_bitmap(words, n, 4096, rows.data()) == count &&
                     rows == want;
            }
        }
    }
    std::vector<wendrell::spatial::Record64> records(3);
    for (std::uint32_t i = 0; i < 3; ++i) records[i].max_x = records[i].max_y = i;
    const auto blob = wendrell::spatial::encode(records, {});
    ok = ok && wendrell::spatial::decode_view(blob.bytes(), {}).count == 3;
    std::vector<unsigned char> digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ok = ok && wendrell::spatial::crc32c({reinterpret_cast<const std::byte*>(digits.data()), digits.size()},
                                         wendrell::spatial::Backend::automatic) == 0xE3069283u;
    // The process test compares this line as exact text, so its wording must not change alone.
    std::printf("scan=%s codec=%s ok=%d\n", scan_backend(),
                wendrell::spatial::backend_name(wendrell::spatial::best_backend()), ok ? 1 : 0);
    return ok ? 0 : 1;
}
