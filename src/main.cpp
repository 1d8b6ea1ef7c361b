#include <cstdio>
#include <cstring>

// Placeholder entry point until the start-up sequence is built: prints the
// command-line switches the station understands.
int main(int argc, char** argv)
{
    std::printf("orvane - alarm receiving and presentation station\n"
                "usage: orvane [/PATH:<folder>] [/DELAY:<n>] [/RunAsService] [/I] [/U]\n"
                "              [/MINIMIZE] [/MAXIMIZE] [/TOPMOST] [/NOBCOL] [/SPEEDUPALIVETEST]\n"
                "              [/SIMULATE] [/ForceDisablePorts] [/AskForDisablePorts]\n");
    return 0;
}
