# The two set-up commands: `make run` and `make test`. Both install what is missing first.
ARGS ?=
.PHONY: deps build run install package test sanitize clang tsan fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	@if [ -x build/default/Sources/Morvo/morvo ]; then build/default/Sources/Morvo/morvo $(ARGS); \
	else echo "The application is not built yet; the core library and morvo-bench are in build/default."; fi

# Installs morvo, its menu entry and its icon under PREFIX; PREFIX=~/.local needs no root.
PREFIX ?= /usr/local
install: build
	cmake --install build/default --prefix "$(patsubst ~/%,$(HOME)/%,$(PREFIX))"

# The Debian package, build/default/package/morvo_<version>_<arch>.deb.
package: build
	cmake --build --preset default --target package

test: build
	QT_QPA_PLATFORM=offscreen ctest --preset default

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

# Everything built and tested once more with clang++.
clang: deps
	cmake --preset clang
	cmake --build --preset clang
	ctest --preset clang

# The core's tests and the tests of the threaded application code under ThreadSanitizer; a report
# fails the run (Tests/tsan.supp says what is left out and why). The ThreadSanitizer runtimes of
# Debian 12's compilers cannot map their shadow memory on kernels that randomise addresses with
# more bits than they know of ("unexpected memory mapping"), so the tests run with address
# randomisation off wherever the system lets a process ask for that.
TSAN_RUN ?= $(shell setarch -R true 2>/dev/null && echo setarch -R)
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan
	$(TSAN_RUN) ctest --preset tsan

# The fuzz targets (clang, libFuzzer, ASan, UBSan), each run FUZZ_SECONDS from its seeds.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/run-fuzzers.sh

clean:
	rm -rf build
