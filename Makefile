# make run     - install what is missing, build the demo configuration, start the
#                demo service and the app (under a private Xvfb when there is no display)
# make test    - install what is missing, build the test configuration, run every test
# make unit    - the same build, only the fast tests (ctest label "unit", no window)
# make format  - rewrite the C++ sources as .clang-format says (`make test` checks it)
# make lint    - clang-tidy on src/, ESLint on the injected scripts and the demo, flake8 on the Python
#                (`make test` runs them too)
# make bench   - build the test configuration, run the start-up, bridge and
#                presence benchmarks (SOAK=1 adds the soak, SOAK_MINUTES=5) and
#                print one table
# make package - install what is missing, build the release configuration and
#                its Debian package, build/release/lumora_<version>+deb<release>_<arch>.deb
# make shell-test - the real-shell lane: installs GNOME Shell and a sound server
#                   (tools/install-shell-deps), installs the test build into a
#                   temporary prefix and checks it inside a headless GNOME Shell
#                   (tests/shell)
# make debian13-test - the Debian 13 lane: a Debian 13 root made with debootstrap (build/debian13/root),
#                      entered through bubblewrap; inside it tools/install-deps, make test, and the
#                      test build's package installed with apt-get and started (tools/check-package)
# make debian13-shell-test - the real-shell lane inside that root, in GNOME Shell 48
# make sanitize      - AddressSanitizer + UndefinedBehaviorSanitizer build (build/sanitize):
#                      the unit tests and the end-to-end suite against the sanitized program
# make sanitize-unit - the same build, the unit tests only
# make tsan          - ThreadSanitizer build (build/tsan): the unit tests
# make fuzz-smoke    - clang fuzz build (build/fuzz): every fuzz target for FUZZ_SECONDS (30) each

DEMO_PORT := 47800
TEST_PORT := 47801
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
SANITIZE_FLAGS := $(CMAKE_FLAGS) -DLUMORA_SERVICE_ORIGIN=http://127.0.0.1:$(TEST_PORT) -DLUMORA_BENCH=OFF
FUZZ_SECONDS := 30
# A prefix for the steps that only burn CPU (compiling, clang-tidy, fuzzing):
# .ci/run sets "nice -n 10" so that they yield to the end-to-end tests, whose
# web views and media run in real time, when two tracks share the machine.
BUILD_NICE ?=
export BUILD_NICE

.PHONY: all deps run test unit format lint bench package build-demo configure-test build-test clean \
        build-sanitize sanitize sanitize-unit tsan fuzz-smoke shell-test debian13-root debian13-test debian13-shell-test

all: build-test

deps:
	@tools/install-deps

build-demo: deps
	cmake -S . -B build/demo $(CMAKE_FLAGS) -DLUMORA_SERVICE_ORIGIN=http://127.0.0.1:$(DEMO_PORT) \
	      -DLUMORA_TESTS=OFF -DLUMORA_BENCH=OFF
	$(BUILD_NICE) cmake --build build/demo --target lumora

configure-test: deps
	cmake -S . -B build/test $(CMAKE_FLAGS) -DLUMORA_SERVICE_ORIGIN=http://127.0.0.1:$(TEST_PORT)

build-test: configure-test
	$(BUILD_NICE) cmake --build build/test

run: build-demo
	tools/run-demo build/demo/lumora $(DEMO_PORT)

test: build-test
	cd build/test && ctest --output-on-failure --timeout 2400

shell-test: build-test
	tools/install-shell-deps
	LUMORA_BUILD_DIR=$(CURDIR)/build/test LUMORA_SERVICE_ORIGIN=http://127.0.0.1:$(TEST_PORT) \
	  /usr/bin/python3 -m pytest -v -rP -p no:cacheprovider --basetemp=build/test/shell tests/shell

unit: build-test
	cd build/test && ctest -L unit --output-on-failure -j2

format:
	tools/format

lint: configure-test
	tools/lint --build build/test

build-sanitize: deps
	cmake -S . -B build/sanitize $(SANITIZE_FLAGS) -DLUMORA_SANITIZE=address
	$(BUILD_NICE) cmake --build build/sanitize

sanitize: build-sanitize
	cd build/sanitize && ctest -L 'unit|gui' -E '^format$$' --output-on-failure --timeout 2400

# The format check is the same in every build: `make test` runs it.
sanitize-unit: build-sanitize
	cd build/sanitize && ctest -L unit -E '^format$$' --output-on-failure -j2

tsan: deps
	cmake -S . -B build/tsan $(SANITIZE_FLAGS) -DLUMORA_SANITIZE=thread
	$(BUILD_NICE) cmake --build build/tsan
	cd build/tsan && ctest -L unit -E '^format$$' --output-on-failure -j2

fuzz-smoke: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMORA_FUZZ=ON -DLUMORA_TESTS=OFF -DLUMORA_BENCH=OFF
	$(BUILD_NICE) cmake --build build/fuzz
	$(BUILD_NICE) tools/fuzz-smoke build/fuzz $(FUZZ_SECONDS)

DEBIAN13_ROOT := build/debian13/root
# Installing needs the network; the tests run offline (a loopback of their
# own), so they may run beside the machine's own tests.
debian13-root:
	tools/debian-root $(DEBIAN13_ROOT) create trixie
	tools/debian-root $(DEBIAN13_ROOT) run tools/install-deps
	tools/debian-root $(DEBIAN13_ROOT) run tools/lint eslint

debian13-test: debian13-root
	tools/debian-root $(DEBIAN13_ROOT) run --offline make test BUILD_NICE="$(BUILD_NICE)"
	tools/debian-root $(DEBIAN13_ROOT) run --offline tools/check-package build/test

debian13-shell-test: debian13-root
	tools/debian-root $(DEBIAN13_ROOT) run tools/install-shell-deps
	tools/debian-root $(DEBIAN13_ROOT) run --offline make shell-test BUILD_NICE="$(BUILD_NICE)"

SOAK_MINUTES := 5
bench: build-test
	bench/run_all.py --build build/test $(if $(SOAK),--soak --soak-minutes $(SOAK_MINUTES))

package: deps
	cmake -S . -B build/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DLUMORA_HARDENING=ON \
	      -DLUMORA_TESTS=OFF -DLUMORA_BENCH=OFF
	cmake --build build/release --target package

clean:
	rm -rf build
