# make run    - install what is missing, build the demo configuration, start the
#               demo service and the app (under a private Xvfb when there is no display)
# make test   - install what is missing, build the test configuration, run every test
# make unit   - the same build, only the fast tests (ctest label "unit", no window)
# make format - rewrite the C++ sources as .clang-format says (`make test` checks it)

DEMO_PORT := 47800
TEST_PORT := 47801
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps run test unit format build-demo build-test clean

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

unit: build-test
	cd build/test && ctest -L unit --output-on-failure -j2

format:
	tools/format

clean:
	rm -rf build
