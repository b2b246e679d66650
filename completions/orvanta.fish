# fish completion for orvanta. Installed as
# share/fish/vendor_completions.d/orvanta.fish; ~/.config/fish/completions
# will do as well.

# Succeeds when the command on the line is $argv[1] ("" for none yet); the
# command is the first word after orvanta that is not an option.
function __orvanta_command_is
    set -l words (commandline -opc)
    for word in $words[2..-1]
        if not string match -q -- '-*' $word
            test "$word" = "$argv[1]"
            return
        end
    end
    test -z "$argv[1]"
end

# Succeeds when the line is "orvanta help" and the topic comes next.
function __orvanta_help_topic_next
    set -l words (commandline -opc)
    test (count $words) -eq 2; and test "$words[2]" = help
end

# Succeeds when the option --$argv[1] is not on the line yet. One that takes
# a value ($argv[2] is "value") may be the last word: its value comes next.
function __orvanta_unused
    set -l words (commandline -opc)
    if test "$argv[2]" = value; and test "$words[-1]" = "--$argv[1]"
        return 0
    end
    not contains -- --$argv[1] $words
    and not string match -q -- "--$argv[1]=*" $words
end

complete -c orvanta -f

# Before the command.
complete -c orvanta -n '__orvanta_command_is ""' -a push -d 'Deploy the project in a directory'
complete -c orvanta -n '__orvanta_command_is ""' -a rm -d 'Remove a deployment'
complete -c orvanta -n '__orvanta_command_is ""' -a configure -d 'Set up the server, the user and the SSH key'
complete -c orvanta -n '__orvanta_command_is ""' -a update -d 'Replace this executable with the latest release'
complete -c orvanta -n '__orvanta_command_is ""' -a help -d 'Print the help of a command'
complete -c orvanta -n '__orvanta_command_is ""; and not __fish_contains_opt -s V version' -s V -l version -d 'Display program version information and exit'

# -h/--help, everywhere.
complete -c orvanta -n 'not __fish_contains_opt -s h help' -s h -l help -d 'Print help'

# help
complete -c orvanta -n __orvanta_help_topic_next -a 'push rm configure update help'

# push
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused domain value' -l domain -x -d 'Domain for web access (optional for non-web containers)'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused path value' -l path -x -a '(__fish_complete_directories (commandline -ct))' -d 'Project directory (default: .)'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused project value' -l project -x -d 'Project name (defaults to directory name)'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused container value' -l container -x -d 'Container name within the project (defaults to project name)'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused port value' -l port -x -d 'Port for the application (defaults to 8080)'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused db value' -l db -x -a 'postgres mysql redis' -d 'Database type to deploy'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused db-port value' -l db-port -x -d 'Database port (defaults: postgres=5432, mysql=3306, redis=6379)'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused db-user value' -l db-user -x -d 'Database user (defaults to project name)'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused db-password value' -l db-password -x -d 'Database password (defaults to project name)'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused db-name value' -l db-name -x -d 'Database name (defaults to project name)'
complete -c orvanta -n '__orvanta_command_is push; and __orvanta_unused detach' -l detach -d "Run deployment in background (don't wait for completion)"

# rm
complete -c orvanta -n '__orvanta_command_is rm; and __orvanta_unused project value' -l project -x -d 'Project name to remove'
complete -c orvanta -n '__orvanta_command_is rm; and __orvanta_unused domain value' -l domain -x -d 'Domain to remove'

# configure
complete -c orvanta -n '__orvanta_command_is configure; and __orvanta_unused ssh' -l ssh -d 'Configure only path to the SSH key'
