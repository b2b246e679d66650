# The two commands a newcomer needs: `make demo` and `make test`. For users:
# `make install`; for releases: `make package` (.deb) and `make dist`.

BUILD_DIR := build
TEST_BUILD_DIR := build-test
# The test build talks to a release-service stand-in on this loopback address.
TEST_RELEASE_URL := http://127.0.0.1:38471
# Seconds before a request to the stand-in gives up, so that the tests against
# a stalled release service end soon.
TEST_HTTP_TIMEOUT := 3
# The options of every test build.
TEST_OPTIONS := -DORVANTA_RELEASE_URL=$(TEST_RELEASE_URL) \
  -DORVANTA_HTTP_CONNECT_TIMEOUT=$(TEST_HTTP_TIMEOUT) \
  -DORVANTA_HTTP_STALL_TIMEOUT=$(TEST_HTTP_TIMEOUT)
# The sanitizer builds, and how long `make fuzz` fuzzes each target.
ASAN_BUILD_DIR := build-asan
TSAN_BUILD_DIR := build-tsan
FUZZ_SECONDS := 60
# Where `make install` puts bin/, share/man/ and the completions.
PREFIX := /usr/local
PACKAGE_BUILD_DIR := build-package
VERSION := $(shell sed -n 's/^project.orvanta VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
# Where `make dist` writes the source tarball, and the address that the
# Homebrew formula downloads it from.
DIST_DIR := dist
DIST_URL := https://releases.orvanta.dev/source/orvanta-$(VERSION).tar.gz

.PHONY: all bootstrap build test test-large test-asan test-tsan fuzz demo \
  bench clean install package dist lint

all: build

bootstrap:
	./scripts/bootstrap

build: bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) --target orvanta

test: bootstrap
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja $(TEST_OPTIONS)
	cmake --build $(TEST_BUILD_DIR)
	cd $(TEST_BUILD_DIR) && ctest --output-on-failure

# The tests of very large inputs (minutes, several GiB of scratch space),
# which `make test` skips.
test-large: bootstrap
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja $(TEST_OPTIONS)
	cmake --build $(TEST_BUILD_DIR)
	cd $(TEST_BUILD_DIR) && ORVANTA_TEST_LARGE=1 ctest --output-on-failure -L large

# The whole suite against a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, by clang, with the fuzz targets replaying their
# corpora.
test-asan: bootstrap
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja $(TEST_OPTIONS) \
	  -DCMAKE_CXX_COMPILER=clang++ -DORVANTA_SANITIZE=address -DORVANTA_FUZZ=ON
	cmake --build $(ASAN_BUILD_DIR)
	cd $(ASAN_BUILD_DIR) && ctest --output-on-failure

# The unit tests of the code that runs threads (the gzip writer, the
# background reader of a child's stream) under ThreadSanitizer.
test-tsan: bootstrap
	cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja $(TEST_OPTIONS) \
	  -DORVANTA_SANITIZE=thread
	cmake --build $(TSAN_BUILD_DIR) --target thread_tests
	cd $(TSAN_BUILD_DIR) && TSAN_OPTIONS=halt_on_error=1 \
	  ctest --output-on-failure -L threads

# Every fuzz target for FUZZ_SECONDS, in the build of test-asan.
fuzz: bootstrap
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja $(TEST_OPTIONS) \
	  -DCMAKE_CXX_COMPILER=clang++ -DORVANTA_SANITIZE=address -DORVANTA_FUZZ=ON
	cmake --build $(ASAN_BUILD_DIR) --target fuzz_targets
	tests/fuzz/run $(ASAN_BUILD_DIR) $(FUZZ_SECONDS)

# The archive benchmark against tar, pigz and libdeflate-gzip (bench/run);
# the push benchmark needs a private /tmp: see the README.
bench: bootstrap
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja $(TEST_OPTIONS)
	cmake --build $(TEST_BUILD_DIR) --target bench

# clang-format and clang-tidy, as CI runs them.
lint: bootstrap
	./scripts/lint

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# orvanta_<version>_<arch>.deb in $(PACKAGE_BUILD_DIR)/
package: bootstrap
	cmake -S . -B $(PACKAGE_BUILD_DIR) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=OFF
	cmake --build $(PACKAGE_BUILD_DIR) --target package

dist:
	./scripts/dist "$(DIST_DIR)" "$(DIST_URL)"

demo: build
	ORVANTA_BUILD_DIR=$(BUILD_DIR) /usr/bin/python3 scripts/demo

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(PACKAGE_BUILD_DIR) $(DIST_DIR) \
	  $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR) build-lint
