// A library without the kernel's entry point. Two copies are built, one beside the test program
// and one in a folder of the ordinary library search, each answering its own number.
extern "C" int WhichCopy() { return OVR_COPY; }
