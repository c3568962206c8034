# The launcher's fuzz targets, each beside the launcher's tests with its
# seed corpus in tests/fuzz/<name>.
