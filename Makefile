# make run  - install what is missing, build the demo configuration, start the
#             demo service and the app (under a private Xvfb when there is no display)
# make test - install what is missing, build the test configuration, run every test
# make bench - build the test configuration, run the start-up, bridge and
#             presence benchmarks (SOAK=1 adds the soak, SOAK_MINUTES=5) and
#             print one table
# make package - install what is missing, build the release configuration and
#             its Debian package, build/release/lumora_<version>_<arch>.deb

DEMO_PORT := 47800
TEST_PORT := 47801
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps run test bench package build-demo build-test clean

all: build-test

deps:
	@tools/install-deps

build-demo: deps
	cmake -S . -B build/demo $(CMAKE_FLAGS) -DLUMORA_SERVICE_ORIGIN=http://127.0.0.1:$(DEMO_PORT) \
	      -DLUMORA_TESTS=OFF -DLUMORA_BENCH=OFF
	cmake --build build/demo --target lumora

build-test: deps
	cmake -S . -B build/test $(CMAKE_FLAGS) -DLUMORA_SERVICE_ORIGIN=http://127.0.0.1:$(TEST_PORT)
	cmake --build build/test

run: build-demo
	tools/run-demo build/demo/lumora $(DEMO_PORT)

test: build-test
	cd build/test && ctest --output-on-failure --timeout 2400

SOAK_MINUTES := 5
bench: build-test
	bench/run_all.py --build build/test $(if $(SOAK),--soak --soak-minutes $(SOAK_MINUTES))

package: deps
	cmake -S . -B build/release $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DLUMORA_TESTS=OFF -DLUMORA_BENCH=OFF
	cmake --build build/release --target package

clean:
	rm -rf build
