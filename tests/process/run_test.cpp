// SPDX-License-Identifier: MIT
// The program as a process: the exact bytes it writes, what it leaves on
// standard error and the status it ends with, for every way it may be
// started. One table serves the Linux program and the Windows one, each row
// with what it means on each system, and some rows on one system alone. A
// program built for another machine is started under its emulator (QEMU,
// or Wine for the Windows program), which passes each of these set-ups on
// to it as they are: it holds no standard descriptor of its own once the
// program runs, and a signal that ends the program ends it the same way.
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
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What runs the program: itself, or its emulator with the program's path.
constexpr const char *emulator = SALUTATION_EMULATOR;
constexpr bool emulated = *emulator != '\0';
constexpr const char *program = SALUTATION_BIN;
// The Windows program's text-mode streams end a line in CR LF, its C
// runtime names a failure in words of its own, and no signal ends it.
constexpr bool windows = SALUTATION_WINDOWS;
constexpr std::string_view newline = windows ? "\r\n" : "\n";

// The Windows program takes its standard handles from its Windows parent.
// Under Wine, a descriptor closed here is soon one of Wine's own files, and
// one opened read-only still gives a handle that may write; so for those,
// the starter (tests/windows/starter.cpp) gives the program the handles a
// row means, and Wine itself gets ordinary descriptors.
constexpr const char *starter = SALUTATION_STARTER;

std::string line(std::string_view text)
{
	return std::string(text).append(newline);
}

// Long enough that no emulator, even Wine in a machine whose processor is
// emulated, reaches it by chance; a program that waits for input reaches
// it, and fails the test instead of hanging the suite.
constexpr auto time_limit = std::chrono::seconds(100);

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
enum class output { file, pipe, closed, full, read_only, broken_pipe };

struct setup {
	std::vector<std::string> args;
	input in = input::empty;
	output out = output::file;
	bool err_open = true;
	// The child's environment: the test's own, or none, with these
	// NAME=value settings over it.
	bool env_cleared = false;
	std::vector<std::string> env_set;
	// The child starts with SIGPIPE ignored, as when its parent ignores
	// it; otherwise with SIGPIPE at its default action.
	bool sigpipe_ignored = false;
	// Where given, the program is started as a Windows user starts it,
	// by the command interpreter, `cmd /c <program> <words>`.
	std::vector<std::string> cmd;
	// A file that the command line writes in the child's folder, read
	// back as what the program wrote there.
	std::string written;
};

struct result {
	int status = 0;
	std::string out;
	std::string err;
	std::string written;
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

// What a pipe holds now, all of it written by a child that has ended.
std::string drain(int n)
{
	std::string text;
	std::array<char, BUFSIZ> buf{};
	fcntl(n, F_SETFL, fcntl(n, F_GETFL) | O_NONBLOCK);
	ssize_t got = 0;
	while ((got = read(n, buf.data(), buf.size())) > 0)
		text.append(buf.data(), static_cast<size_t>(got));
	return text;
}

// Scratch files and folders go in TMPDIR as the user asks, else in /tmp.
std::string scratch_name(const char *kind)
{
	const char *dir = std::getenv("TMPDIR");
	return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
	       "/salutation-" + kind + "-XXXXXX";
}

// A nameless file to catch what the child writes.
int scratch_file()
{
	std::string name = scratch_name("test");
	const int n = mkostemp(name.data(), O_CLOEXEC);
	if (n >= 0)
		unlink(name.data());
	return n;
}

// A folder for the child to run in, removed with all it holds.
class scratch_folder {
public:
	scratch_folder() : path_(scratch_name("folder"))
	{
		if (mkdtemp(path_.data()) == nullptr)
			path_.clear();
	}
	scratch_folder(const scratch_folder &) = delete;
	scratch_folder &operator=(const scratch_folder &) = delete;
	scratch_folder(scratch_folder &&) = delete;
	scratch_folder &operator=(scratch_folder &&) = delete;
	~scratch_folder()
	{
		std::error_code ignored;
		if (!path_.empty())
			std::filesystem::remove_all(path_, ignored);
	}
	[[nodiscard]] const std::string &path() const
	{
		return path_;
	}

private:
	std::string path_;
};

// The environment the child gets. The emulator's own settings are left
// out: one that logs to a file would open it at start-up, on the lowest
// free descriptor, and so fill a standard one that the program should find
// closed. Wine's are its own, and kept.
std::vector<std::string> environment(const setup &s)
{
	std::vector<std::string> env;
	// NOLINTNEXTLINE(cppcoreguidelines-pro-bounds-pointer-arithmetic)
	for (char **e = environ; !s.env_cleared && *e != nullptr; ++e) {
		const std::string_view setting(*e);
		if (!emulated || setting.rfind("QEMU_", 0) != 0)
			env.emplace_back(setting);
	}
	for (const std::string &setting : s.env_set) {
		const std::string name =
			setting.substr(0, setting.find('=') + 1);
		env.erase(std::remove_if(env.begin(), env.end(),
					 [&name](const std::string &e) {
						 return e.rfind(name, 0) == 0;
					 }),
			  env.end());
		env.push_back(setting);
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

// The program's path as Windows sees it under Wine, whose drive Z: is the
// root of the file system.
std::string windows_path(std::string path)
{
	std::replace(path.begin(), path.end(), '/', '\\');
	return "Z:" + path;
}

// The starter's letters for the handles the row asks for; "---" where the
// program gets its set-up as the test makes it, without the starter.
std::string starter_handles(const setup &s)
{
	std::string handles = "---";
	if (s.in == input::closed)
		handles[0] = 'c';
	if (s.out == output::closed)
		handles[1] = 'c';
	else if (s.out == output::read_only)
		handles[1] = 'r';
	if (!s.err_open)
		handles[2] = 'c';
	return windows ? handles : "---";
}

// The command line: the program and its arguments, under its emulator;
// or the starter with the program; or the command interpreter with the
// program on its command line.
std::vector<std::string> command(const setup &s, const std::string &handles)
{
	std::vector<std::string> argv;
	if (emulated)
		argv.emplace_back(emulator);
	if (handles != "---") {
		argv.insert(argv.end(),
			    {starter, handles, windows_path(program)});
	} else if (s.cmd.empty()) {
		argv.emplace_back(program);
		argv.insert(argv.end(), s.args.begin(), s.args.end());
	} else {
		argv.insert(argv.end(), {"cmd", "/c", windows_path(program)});
		argv.insert(argv.end(), s.cmd.begin(), s.cmd.end());
	}
	return argv;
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

bool open_pipe(fd &read_end, fd &write_end)
{
	std::array<int, 2> ends{};
	if (pipe2(ends.data(), O_CLOEXEC) != 0)
		return false;
	read_end.reset(ends[0]);
	write_end.reset(ends[1]);
	return true;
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
	case input::silent_pipe:
		open_pipe(in, keep);
		break;
	case input::terminal:
		open_terminal(in, keep);
		break;
	}
}

// Opens what the child gets as standard output; `back` is where the test
// reads what the child wrote, where that is not `out` itself.
void open_output(output kind, fd &out, fd &back)
{
	switch (kind) {
	case output::file:
		out.reset(scratch_file());
		break;
	case output::pipe:
		open_pipe(back, out);
		break;
	case output::closed:
		break;
	case output::full:
		out.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
		break;
	case output::read_only: {
		const fd file(scratch_file());
		const std::string path =
			"/proc/self/fd/" + std::to_string(file.get());
		out.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
		break;
	}
	case output::broken_pipe:
		open_pipe(back, out);
		back.reset(-1);
		break;
	}
}

// Starts the program as `row` describes, in a folder of its own, and waits
// for it, at most time_limit. A set-up that the machine cannot give fails
// the test.
result run(const setup &row)
{
	const std::string handles = starter_handles(row);
	setup s = row;
	if (handles[0] == 'c')
		s.in = input::empty;
	if (handles[1] == 'c' || handles[1] == 'r')
		s.out = output::file;
	if (handles[2] == 'c')
		s.err_open = true;
	result r;
	fd in;
	fd in_writer;
	fd out;
	fd out_reader;
	fd err;
	open_input(s.in, in, in_writer);
	open_output(s.out, out, out_reader);
	if (s.err_open)
		err.reset(scratch_file());
	const scratch_folder folder;

	const bool in_wanted = s.in != input::closed;
	const bool out_wanted = s.out != output::closed;
	if ((in_wanted && in.get() < 0) || (out_wanted && out.get() < 0) ||
	    (s.err_open && err.get() < 0) || folder.path().empty()) {
		ADD_FAILURE() << "cannot set up the child's descriptors: "
			      << std::strerror(errno);
		return r;
	}

	posix_spawn_file_actions_t acts;
	posix_spawn_file_actions_init(&acts);
	place(acts, in, 0);
	place(acts, out, 1);
	place(acts, err, 2);
	posix_spawn_file_actions_addchdir_np(&acts, folder.path().c_str());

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

	std::vector<std::string> argv_text = command(s, handles);
	std::vector<char *> argv = exec_array(argv_text);
	std::vector<std::string> env_text = environment(s);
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

	if (s.out == output::file)
		r.out = contents(out.get());
	else if (s.out == output::pipe)
		r.out = drain(out_reader.get());
	if (s.err_open)
		r.err = contents(err.get());
	if (!s.written.empty()) {
		const fd written(open((folder.path() + "/" + s.written).c_str(),
				      O_RDONLY | O_CLOEXEC));
		r.written = contents(written.get());
	}
	return r;
}

// What a run must give: an exit status, or the signal that ended it, and
// the bytes on each stream and in the file the command line wrote.
struct expected {
	int status = 0;
	int signal = 0;
	std::string out;
	std::string err;
	std::string written;
};

// A row of the table, and the systems it means something on.
enum class systems { both, unix_only, windows_only };

struct run_case {
	const char *name;
	setup s;
	expected e;
	systems on = systems::both;
};

void PrintTo(const run_case &c, std::ostream *os)
{
	*os << c.name;
}

// It says the line, and nothing else, and succeeds.
expected succeeds()
{
	return {0, 0, line("Hm a kaj se onda pise,"), "", ""};
}

// It says why the line could not be written, and fails.
expected fails(std::string_view why)
{
	return {1, 0, "", line("salutation: write error: " + std::string(why)),
		""};
}

// It fails, with nowhere to say why.
expected fails_unheard()
{
	return {1, 0, "", "", ""};
}

// The line is in the file the command line wrote, not on standard output.
expected writes_the_file()
{
	expected e = succeeds();
	std::swap(e.out, e.written);
	return e;
}

// It writes nothing where the test can see it, and succeeds.
expected writes_nothing_seen()
{
	expected e = succeeds();
	e.out.clear();
	return e;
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

setup with_output(output out, bool err_open = true)
{
	setup s;
	s.out = out;
	s.err_open = err_open;
	return s;
}

setup with_env(std::vector<std::string> settings, bool cleared = false)
{
	setup s;
	s.env_set = std::move(settings);
	s.env_cleared = cleared;
	return s;
}

// The set-up, with these settings over the test's own environment.
setup with_env(setup s, std::vector<std::string> settings)
{
	s.env_set = std::move(settings);
	return s;
}

setup with_cmd(std::vector<std::string> words, std::string written = "")
{
	setup s;
	s.cmd = std::move(words);
	s.written = std::move(written);
	return s;
}

std::vector<run_case> table()
{
	// Words of one letter, with the spaces between them a command line of
	// 30,000 characters: near Windows' limit of 32,767.
	constexpr size_t near_the_limit = 15000;
	// The Windows C runtime says EINVAL of a pipe whose reader has gone.
	const char *reader_gone = windows ? "Invalid argument" : "Broken pipe";
	// Like other Unix tools, it lets a reader that went away end it
	// quietly; Windows has no such signal.
	expected ended_by_sigpipe{0, SIGPIPE, "", "", ""};
	if (windows)
		ended_by_sigpipe = fails(reader_gone);
	setup ignoring_sigpipe = with_output(output::broken_pipe);
	ignoring_sigpipe.sigpipe_ignored = true;

	return {
		{"no_arguments", with_args({}), succeeds()},
		{"help_asked_for", with_args({"--help"}), succeeds()},
		{"version_asked_for", with_args({"--version"}), succeeds()},
		{"empty_argument", with_args({""}), succeeds()},
		{"gender_letters", with_args({"M", "f", "-m", "--gender=F"}),
		 succeeds()},
		{"bytes_that_are_not_utf8",
		 with_args({"\xff\xfe", "\xc3", "\x80"}), succeeds(),
		 systems::unix_only},
		// In a locale of its own: Wine reads the arguments in the
		// character set that the locale names.
		{"arguments_not_in_ascii",
		 with_env(with_args({"Po\u0161tovana", "\u0416",
				     "\u010d\u0107\u017e\u0161\u0111"}),
			  {"LC_ALL=C.UTF-8"}),
		 succeeds()},
		{"a_command_line_of_30000_characters",
		 with_args(std::vector<std::string>(near_the_limit, "M")),
		 succeeds()},
		{"input_closed", with_input(input::closed), succeeds()},
		{"input_a_pipe_never_written", with_input(input::silent_pipe),
		 succeeds()},
		{"input_a_terminal", with_input(input::terminal), succeeds()},
		{"output_a_pipe", with_output(output::pipe), succeeds()},
		{"empty_environment", with_env({}, true), succeeds(),
		 systems::unix_only},
		{"locale_and_gender_in_environment",
		 with_env({"LC_ALL=hr_HR.UTF-8", "GENDER=F"}), succeeds()},

		{"output_closed", with_output(output::closed),
		 fails("Bad file descriptor")},
		{"output_a_full_device", with_output(output::full),
		 fails("No space left on device")},
		{"output_opened_read_only", with_output(output::read_only),
		 fails("Bad file descriptor")},
		{"output_a_pipe_whose_reader_has_gone",
		 with_output(output::broken_pipe), ended_by_sigpipe},
		{"output_a_pipe_whose_reader_has_gone_sigpipe_ignored",
		 ignoring_sigpipe, fails(reader_gone)},
		{"output_and_error_closed", with_output(output::closed, false),
		 fails_unheard()},
		{"full_device_and_error_closed",
		 with_output(output::full, false), fails_unheard()},
		// The reason stays in the C locale's words, whatever language
		// the environment asks for. musl speaks only English, so this
		// guards the builds on glibc.
		{"full_device_in_a_croatian_environment",
		 with_env(
			 with_output(output::full),
			 {"LANGUAGE=hr", "LC_ALL=C.UTF-8", "LANG=hr_HR.UTF-8"}),
		 fails("No space left on device")},

		// As a Windows user runs it, through the command interpreter;
		// `more` passes the line on as it came.
		{"cmd_into_a_file", with_cmd({">", "out.txt"}, "out.txt"),
		 writes_the_file(), systems::windows_only},
		{"cmd_to_nul", with_cmd({">", "NUL"}), writes_nothing_seen(),
		 systems::windows_only},
		{"cmd_through_more", with_cmd({"|", "more"}), succeeds(),
		 systems::windows_only},
	};
}

std::vector<run_case> this_systems_rows()
{
	std::vector<run_case> rows = table();
	constexpr systems other =
		windows ? systems::unix_only : systems::windows_only;
	rows.erase(
		std::remove_if(rows.begin(), rows.end(),
			       [](const run_case &c) { return c.on == other; }),
		rows.end());
	return rows;
}

class runs : public testing::TestWithParam<run_case> {};

TEST_P(runs, as_expected)
{
	const run_case &c = GetParam();
	if (c.s.in == input::terminal) {
		fd in;
		fd keep;
		if (!open_terminal(in, keep))
			GTEST_SKIP() << "no pseudo-terminal: "
				     << std::strerror(errno);
	}
	if (c.s.out == output::full && access("/dev/full", W_OK) != 0)
		GTEST_SKIP() << "this machine has no /dev/full";

	const result r = run(c.s);
	EXPECT_EQ(r.out, c.e.out);
	EXPECT_EQ(r.err, c.e.err);
	EXPECT_EQ(r.written, c.e.written);
	if (c.e.signal != 0)
		EXPECT_TRUE(WIFSIGNALED(r.status) &&
			    WTERMSIG(r.status) == c.e.signal)
			<< "wait status " << r.status;
	else
		EXPECT_TRUE(WIFEXITED(r.status) &&
			    WEXITSTATUS(r.status) == c.e.status)
			<< "wait status " << r.status;
}

INSTANTIATE_TEST_SUITE_P(salutation, runs,
			 testing::ValuesIn(this_systems_rows()),
			 [](const testing::TestParamInfo<run_case> &p) {
				 return std::string(p.param.name);
			 });

} // namespace
