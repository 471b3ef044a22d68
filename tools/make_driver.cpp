// Placeholder: replaced by the driver file generator.
#include <fstream>
int main(int argc, char** argv) { if (argc < 2) return 2; std::ofstream(argv[1]) << "placeholder"; return 0; }
