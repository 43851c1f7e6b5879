# Entry points for newcomers and CI. The build itself is CMake with presets.
.PHONY: all deps build demo test test-asan test-minimal bench fuzz format format-check clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release

# Records the built-in demo tape through the simulated datasette into out/demo.TAP.
demo: build
	@mkdir -p out
	@rm -f out/demo.TAP out/demo.png
	cd out && ../build/release/dubrec-sim --screenshot demo.png -- demo

test: build
	ctest --preset release

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

test-minimal: deps
	cmake --preset minimal >/dev/null
	cmake --build --preset minimal
	ctest --preset minimal

bench: build
	sh scripts/bench.sh

# Fuzzes the option pass, the TAP reader and the TAP writer, FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz: deps
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build out
