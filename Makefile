# Thin entry points; the work is done by the scripts in scripts/.
.PHONY: run test bench
run:
	scripts/run
test:
	scripts/test
bench:
	scripts/bench
