# Entry points for people and CI. `make demo` and `make test` are the two
# commands a newcomer needs; the rest are for developers.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= 2
SCENE ?= ring4
N ?= 10
CALIBRATE ?=
BODY ?= square
MQTT ?=

.PHONY: all deps build test demo screenshots asan tsan fuzz bench format clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

test: build
	@ctest --preset default

demo: build
	@SCENE=$(SCENE) N=$(N) CALIBRATE=$(CALIBRATE) BODY=$(BODY) MQTT=$(MQTT) scripts/demo

screenshots: build
	@scripts/screenshots

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

bench: build
	@for b in build/bin/bench_*; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build build-debug build-asan build-tsan build-fuzz
