// The folder of the application's resources unless --bundle names another:
// this source tree's, from the build.
extern const char* const kDefaultBundleDir;
const char* const kDefaultBundleDir = BRINDLE_BUNDLE_DIR;
