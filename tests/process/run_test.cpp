// SPDX-License-Identifier: MIT
// The program as a process: the exact bytes it writes, what it leaves on
// standard error and the status it ends with, for every way it may be started.
// A program built for another machine is started under its emulator, which
// passes each of these set-ups on to it as they are: it holds no standard
// descriptor of its own once the program runs, and a signal that ends the
// program ends it the same way.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr std::string_view remark = "Hm a kaj se onda pise,\n";

// What runs the program: itself, or its emulator with the program's path.
constexpr const char *emulator = SALUTATION_EMULATOR;
constexpr bool emulated = *emulator != '\0';
constexpr const char *program = SALUTATION_BIN;

// Long enough for a loaded machine, short enough that a program waiting for
// input fails the test instead of hanging the suite.
constexpr auto time_limit = std::chrono::seconds(10);

// A descriptor of the test's own, closed when it goes out of scope.
class fd {
public:
	explicit fd(int n = -1)
	{
		reset(n);
	}
	fd(const fd &) = delete;
	fd &operator=(const fd &) = delete;
	fd(fd &&) = delete;
	fd &operator=(fd &&) = delete;
	~fd()
	{
		if (n_ >= 0)
			close(n_);
	}
	[[nodiscard]] int get() const
	{
		return n_;
	}
	// Kept above the standard descriptors: when the test itself runs
	// without them, placing one of the child's must not clobber another.
	void reset(int n)
	{
		if (n_ >= 0)
			close(n_);
		if (n >= 0 && n <= 2) {
			const int high = fcntl(n, F_DUPFD_CLOEXEC, 3);
			close(n);
			n = high;
		}
		n_ = n;
	}

private:
	int n_ = -1;
};

enum class input { empty, closed, silent_pipe, terminal };
enum class output { captured, closed, full, read_only, broken_pipe };

struct setup {
	std::vector<std::string> args;
	input in = input::empty;
	output out = output::captured;
	bool err_open = true;
	// nullopt runs the child in the test's own environment.
	std::optional<std::vector<std::string>> env;
	// The child starts with SIGPIPE ignored, as when its parent ignores
	// it; otherwise with SIGPIPE at its default action.
	bool sigpipe_ignored = false;
};

struct result {
	int status = 0;
	std::string out;
	std::string err;
};

std::string contents(int n)
{
	std::string text;
	std::array<char, BUFSIZ> buf{};
	ssize_t got = 0;
	for (off_t at = 0; (got = pread(n, buf.data(), buf.size(), at)) > 0;
	     at += got)
		text.append(buf.data(), static_cast<size_t>(got));
	return text;
}

// A nameless file to catch what the child writes, in TMPDIR as the user
// asks, else in /tmp.
int scratch_file()
{
	const char *dir = std::getenv("TMPDIR");
	std::string name =
		std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
		"/salutation-test-XXXXXX";
	const int n = mkostemp(name.data(), O_CLOEXEC);
	if (n >= 0)
		unlink(name.data());
	return n;
}

// The test's own environment, for a child that runs in it. The emulator's
// own settings are left out: one that logs to a file would open it at
// start-up, on the lowest free descriptor, and so fill a standard one that
// the program should find closed.
std::vector<std::string> own_environment()
{
	std::vector<std::string> env;
	// NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
	for (char **e = environ; *e != nullptr; ++e) {
		const std::string_view setting(*e);
		if (!emulated || setting.rfind("QEMU_", 0) != 0)
			env.emplace_back(setting);
	}
	return env;
}

// The null-terminated array of pointers that exec takes.
std::vector<char *> exec_array(std::vector<std::string> &text)
{
	std::vector<char *> pointers;
	pointers.reserve(text.size() + 1);
	std::transform(text.begin(), text.end(), std::back_inserter(pointers),
		       [](std::string &t) { return t.data(); });
	pointers.push_back(nullptr);
	return pointers;
}

// Points descriptor `target` of the child at `source`, or closes it.
void place(posix_spawn_file_actions_t &acts, const fd &source, int target)
{
	if (source.get() < 0)
		posix_spawn_file_actions_addclose(&acts, target);
	else
		posix_spawn_file_actions_adddup2(&acts, source.get(), target);
}

// Opens a pseudo-terminal: `in` its terminal end, `keep` the end that could
// type into it. False, with errno set, where the machine has none to give.
bool open_terminal(fd &in, fd &keep)
{
	keep.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
	if (keep.get() < 0 || grantpt(keep.get()) != 0 ||
	    unlockpt(keep.get()) != 0)
		return false;
	in.reset(open(ptsname(keep.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
	return in.get() >= 0;
}

// Opens what the child gets as standard input; `keep` holds the far end of a
// pipe or terminal open, so that input could come but never does.
void open_input(input kind, fd &in, fd &keep)
{
	switch (kind) {
	case input::empty:
		in.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
		break;
	case input::closed:
		break;
	case input::silent_pipe: {
		std::array<int, 2> ends{};
		if (pipe2(ends.data(), O_CLOEXEC) == 0) {
			in.reset(ends[0]);
			keep.reset(ends[1]);
		}
		break;
	}
	case input::terminal:
		open_terminal(in, keep);
		break;
	}
}

// Opens what the child gets as standard output.
void open_output(output kind, fd &out)
{
	switch (kind) {
	case output::captured:
		out.reset(scratch_file());
		break;
	case output::closed:
		break;
	case output::full:
		out.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
		break;
	case output::read_only:
		out.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
		break;
	case output::broken_pipe: {
		std::array<int, 2> ends{};
		if (pipe2(ends.data(), O_CLOEXEC) == 0) {
			close(ends[0]);
			out.reset(ends[1]);
		}
		break;
	}
	}
}

// Starts the program as `s` describes and waits for it, at most time_limit.
// A set-up that the machine cannot give fails the test.
result run(const setup &s)
{
	result r;
	fd in;
	fd in_writer;
	fd out;
	fd err;
	open_input(s.in, in, in_writer);
	open_output(s.out, out);
	if (s.err_open)
		err.reset(scratch_file());

	const bool in_wanted = s.in != input::closed;
	const bool out_wanted = s.out != output::closed;
	if ((in_wanted && in.get() < 0) || (out_wanted && out.get() < 0) ||
	    (s.err_open && err.get() < 0)) {
		ADD_FAILURE() << "cannot set up the child's descriptors: "
			      << std::strerror(errno);
		return r;
	}

	posix_spawn_file_actions_t acts;
	posix_spawn_file_actions_init(&acts);
	place(acts, in, 0);
	place(acts, out, 1);
	place(acts, err, 2);

	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	sigset_t defaults;
	sigemptyset(&defaults);
	struct sigaction old_pipe {};
	if (s.sigpipe_ignored) {
		struct sigaction ignore {};
		ignore.sa_handler = SIG_IGN;
		sigaction(SIGPIPE, &ignore, &old_pipe);
	} else {
		sigaddset(&defaults, SIGPIPE);
	}
	posix_spawnattr_setsigdefault(&attr, &defaults);
	// Nor does a signal the test's own caller blocks stay blocked.
	sigset_t none;
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attr, &none);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF |
						POSIX_SPAWN_SETSIGMASK);

	std::vector<std::string> argv_text;
	if (emulated)
		argv_text.emplace_back(emulator);
	argv_text.emplace_back(program);
	argv_text.insert(argv_text.end(), s.args.begin(), s.args.end());
	std::vector<char *> argv = exec_array(argv_text);
	std::vector<std::string> env_text = s.env.value_or(own_environment());
	std::vector<char *> envp = exec_array(env_text);

	pid_t pid = 0;
	const int spawned = posix_spawn(&pid, argv_text.front().c_str(), &acts,
					&attr, argv.data(), envp.data());
	if (s.sigpipe_ignored)
		sigaction(SIGPIPE, &old_pipe, nullptr);
	posix_spawnattr_destroy(&attr);
	posix_spawn_file_actions_destroy(&acts);
	if (spawned != 0) {
		ADD_FAILURE() << "cannot start " << argv_text.front() << ": "
			      << std::strerror(spawned);
		return r;
	}

	const auto deadline = std::chrono::steady_clock::now() + time_limit;
	pid_t done = 0;
	while ((done = waitpid(pid, &r.status, WNOHANG)) == 0 &&
	       std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	if (done == 0) {
		kill(pid, SIGKILL);
		waitpid(pid, &r.status, 0);
		ADD_FAILURE() << "still running after " << time_limit.count()
			      << " s: it waits for something";
	}

	if (s.out == output::captured)
		r.out = contents(out.get());
	if (s.err_open)
		r.err = contents(err.get());
	return r;
}

template <class test_case>
std::string name_of(const testing::TestParamInfo<test_case> &p)
{
	return p.param.name;
}

bool exited_with(const result &r, int code)
{
	return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code;
}

// Whatever it is given and however it is started, it says the same thing at
// once and succeeds.
struct quiet_case {
	const char *name;
	setup s;
};

void PrintTo(const quiet_case &c, std::ostream *os)
{
	*os << c.name;
}

class quiet : public testing::TestWithParam<quiet_case> {};

TEST_P(quiet, writes_the_remark_and_succeeds)
{
	if (GetParam().s.in == input::terminal) {
		fd in;
		fd keep;
		if (!open_terminal(in, keep))
			GTEST_SKIP() << "no pseudo-terminal: "
				     << std::strerror(errno);
	}
	const result r = run(GetParam().s);
	EXPECT_EQ(r.out, remark);
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(exited_with(r, 0)) << "wait status " << r.status;
}

setup with_args(std::vector<std::string> args)
{
	setup s;
	s.args = std::move(args);
	return s;
}

setup with_input(input in)
{
	setup s;
	s.in = in;
	return s;
}

setup with_env(std::vector<std::string> env)
{
	setup s;
	s.env = std::move(env);
	return s;
}

INSTANTIATE_TEST_SUITE_P(
	runs, quiet,
	testing::Values(
		quiet_case{"no_arguments", with_args({})},
		quiet_case{"help_asked_for", with_args({"--help"})},
		quiet_case{"version_asked_for", with_args({"--version"})},
		quiet_case{"empty_argument", with_args({""})},
		quiet_case{"gender_letters",
			   with_args({"M", "f", "-m", "--gender=F"})},
		quiet_case{"bytes_that_are_not_utf8",
			   with_args({"\xff\xfe", "\xc3", "\x80"})},
		quiet_case{"many_arguments",
			   with_args(std::vector<std::string>(10000, "M"))},
		quiet_case{"input_closed", with_input(input::closed)},
		quiet_case{"input_a_pipe_never_written",
			   with_input(input::silent_pipe)},
		quiet_case{"input_a_terminal", with_input(input::terminal)},
		quiet_case{"empty_environment", with_env({})},
		quiet_case{"locale_and_gender_in_environment",
			   with_env({"LC_ALL=hr_HR.UTF-8", "GENDER=F"})}),
	name_of<quiet_case>);

// A write that cannot be made is said on standard error and fails the run.
struct failure_case {
	const char *name;
	output out;
	bool err_open;
	bool sigpipe_ignored;
	int error;
	// Where given, the child's whole environment.
	std::optional<std::vector<std::string>> env{};
};

void PrintTo(const failure_case &c, std::ostream *os)
{
	*os << c.name;
}

class failing : public testing::TestWithParam<failure_case> {};

TEST_P(failing, says_why_and_exits_1)
{
	const failure_case &c = GetParam();
	if (c.out == output::full && access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "this machine has no /dev/full";
	setup s;
	s.out = c.out;
	s.err_open = c.err_open;
	s.sigpipe_ignored = c.sigpipe_ignored;
	s.env = c.env;

	const result r = run(s);
	if (c.err_open) {
		EXPECT_EQ(r.err, std::string("salutation: write error: ") +
					 std::strerror(c.error) + "\n");
	}
	EXPECT_TRUE(exited_with(r, 1)) << "wait status " << r.status;
}

INSTANTIATE_TEST_SUITE_P(
	runs, failing,
	testing::Values(failure_case{"output_closed", output::closed, true,
				     false, EBADF},
			failure_case{"output_a_full_device", output::full, true,
				     false, ENOSPC},
			failure_case{"output_opened_read_only",
				     output::read_only, true, false, EBADF},
			failure_case{
				"output_a_closed_pipe_with_sigpipe_ignored",
				output::broken_pipe, true, true, EPIPE},
			failure_case{"output_and_error_closed", output::closed,
				     false, false, EBADF},
			failure_case{"full_device_and_error_closed",
				     output::full, false, false, ENOSPC},
			// The reason stays in the C locale's words, whatever
			// language the environment asks for. musl speaks
			// only English, so this guards the builds on glibc.
			failure_case{"full_device_in_a_croatian_environment",
				     output::full, true, false, ENOSPC,
				     std::vector<std::string>{
					     "LANGUAGE=hr", "LC_ALL=C.UTF-8",
					     "LANG=hr_HR.UTF-8"}}),
	name_of<failure_case>);

// Like other Unix tools, it lets a reader that went away end it quietly.
TEST(sigpipe, a_closed_pipe_ends_it_by_the_signal)
{
	setup s;
	s.out = output::broken_pipe;
	const result r = run(s);
	EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGPIPE)
		<< "wait status " << r.status;
	EXPECT_EQ(r.err, "");
}

} // namespace
