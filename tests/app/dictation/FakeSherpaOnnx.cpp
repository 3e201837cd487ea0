// A stand-in for the sherpa-onnx C library of another release: it names its version
// and nothing else, which the recogniser must refuse before touching any struct.

extern "C" __attribute__((visibility("default"))) const char* SherpaOnnxGetVersionStr() {
    return "2.0.0";
}
