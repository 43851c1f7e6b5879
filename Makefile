# Entry points for newcomers and CI. The build itself is CMake with presets.
.PHONY: all deps build demo test test-asan test-minimal bench realtime-bench fuzz format \
  format-check clean install install-caps deb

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

# The real dubrec recording in real time through the stand-in port, RUNS times (see the
# script for the tapes and cables).
RUNS ?= 10
TAPE ?= demo
CABLE ?= xe1541
realtime-bench: build
	bash scripts/realtime-bench.sh -n $(RUNS) -t $(TAPE) -c $(CABLE)

# Fuzzes the option pass, the TAP reader and the TAP writer, FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz: deps
	bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Where `make install` puts the programs, man pages, bash completion and docs:
# $(DESTDIR)$(PREFIX)/bin (dubrec at $(DESTDIR)$(PREFIX)/bin/dubrec, where install-caps looks
# for it), .../share/man, .../share/bash-completion, .../share/doc/dubrec.
PREFIX ?= /usr/local

install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# The rights of the X1541 cable (direct port I/O) and of the best timing (nice -20, the
# locked buffer), which dubrec also names in its messages.
DUBREC_CAPABILITIES = cap_sys_rawio,cap_sys_nice,cap_ipc_lock+ep
SETCAP ?= $(shell command -v setcap 2>/dev/null || echo /usr/sbin/setcap)

# After make install: lets the installed dubrec run as an ordinary user with those rights.
# Needs root: sudo make install-caps.
install-caps:
	@test -f "$(DESTDIR)$(PREFIX)/bin/dubrec" || { echo "$(DESTDIR)$(PREFIX)/bin/dubrec is not there: run make install first, with the same PREFIX and DESTDIR." >&2; exit 1; }
	@test -x "$(SETCAP)" || { echo "setcap is missing: install the Debian package libcap2-bin." >&2; exit 1; }
	$(SETCAP) $(DUBREC_CAPABILITIES) "$(DESTDIR)$(PREFIX)/bin/dubrec" || { echo "setcap failed: it needs root (sudo make install-caps) and a file system that keeps extended attributes." >&2; exit 1; }

# The Debian package of the same files, in build/deb; DEB_PRESET=minimal packages the build
# without SDL2 and libpng, which then depends on neither.
DEB_PRESET ?= release
deb: deps
	cmake --preset $(DEB_PRESET) >/dev/null
	cmake --build --preset $(DEB_PRESET)
	cpack --config build/$(DEB_PRESET)/CPackConfig.cmake -B build/deb

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build out
