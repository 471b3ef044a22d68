// Placeholder: replaced by the font table generator.
#include <fstream>
int main(int argc, char** argv) { if (argc < 3) return 2; std::ofstream(argv[2]) << "// empty\n"; return 0; }
