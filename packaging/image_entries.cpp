// Prints how many distinct entries a matcher image holds, for the package's
// description, which names them once the build has read the lists:
//   tavrin_image_entries <image>
#include <cstdio>
#include <fstream>

#include "match_image.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <image>\n", argv[0]);
        return 2;
    }
    match_image::header head{};
    std::ifstream in(argv[1], std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&head), sizeof head) || head.magic != match_image::MAGIC ||
        head.version != match_image::IMAGE_VERSION || head.byte_order != match_image::ORDER_MARK) {
        std::fprintf(stderr, "error: %s is no matcher image of this build\n", argv[1]);
        return 1;
    }
    std::printf("%u\n", head.entries);
    return 0;
}
